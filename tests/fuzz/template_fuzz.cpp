// The template reader: the token stream with its positions, the item tree,
// and rendering against a small data tree (items, a data packet, values to
// format). Templates are never rejected, so nothing is expected to raise but
// the conversion errors of the platform's formats.
#include <memory>
#include "fuzz_support.h"
#include "httemplates.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

void Tokens(const UString& s) {
    THtTemplateTokenizer t(s);
    int32_t last = 1;
    while (t.NextToken()) {
        FuzzCheck(t.Token.StartPos == last, "token does not follow the previous one");
        FuzzCheck(t.Token.EndPos > t.Token.StartPos, "token without characters");
        FuzzCheck(t.Token.EndPos <= int32_t(s.size()) + 1, "token past the end");
        last = t.Token.EndPos;
    }
    FuzzCheck(t.Empty, "stopped before the end");
}

void Render(const UString& s) {
    static THtXMLNode data(
        u"<root k=\"name\"><name>A&amp;B</name><price>1234.5</price><day>2024-03-05</day><yes>true</yes>"
        u"<items><item n=\"a\" k=\"name\"/><item n=\"b\"/><item n=\"c\"/></items><empty/></root>");
    static THtXMLNode rows(u"<DATAPACKET><ROWDATA><ROW field=\"1\"/><ROW field=\"2\"/></ROWDATA></DATAPACKET>");
    THtTemplate t(s);
    t.SetVariable(u".", &data);
    t.SetVariable(u"rows", &rows);
    const UString out = t.Render();
    if (s.find(u"{{") == UString::npos) FuzzCheck(out == s, "text without markup changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const UString s = qmt::fuzz::FuzzText({reinterpret_cast<const char*>(Data), Size});
    for (auto step : {Tokens, Render}) {
        try {
            step(s);
        } catch (const EConvertError&) {
        }
    }
    return 0;
}
