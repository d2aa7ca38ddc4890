// Helpers of the RTF reader's tests.
#pragma once
#include <string>
#include "htrtf.h"
#include "htutils.h"
#include "rtl/codepages.h"
#include "rtl/ustring.h"

namespace qmt::test {

// What every converted body starts with: the fixed style block and the
// empty first paragraph.
inline const rtl::UString& RtfBodyStart() {
    static const rtl::UString start =
        u"<style>p.MsoNormal, li.MsoNormal, div.MsoNormal{\tmargin-top:0cm;\tmargin-right:0cm;\tmargin-bottom: "
        u"1.0pt; margin-left:0cm;\tline-height:107%;\tfont-size:11.0pt;}</style>\r\n"
        u"<p class=\"MsoNormal\">\r\n&nbsp;";
    return start;
}

// The body converted from RTF text, without the start every body has.
inline rtl::UString RtfBody(const rtl::UString& Rtf) {
    const rtl::UString html = RTFStringtoHTML(Rtf);
    const rtl::UString& start = RtfBodyStart();
    return html.compare(0, start.size(), start) == 0 ? html.substr(start.size()) : u"<no body start>" + html;
}

inline std::string RtfFixturePath(const std::string& Name) {
    return std::string(QMT_SOURCE_DIR) + "/tests/fixtures/rtf/" + Name;
}

// A fixture's bytes, each widened through the ANSI page as files are read.
inline rtl::UString RtfFixture(const std::string& Name) {
    return rtl::AnsiToUnicode(FileToStrA(rtl::Utf8ToUtf16(RtfFixturePath(Name))), rtl::CP_ACP);
}

}  // namespace qmt::test
