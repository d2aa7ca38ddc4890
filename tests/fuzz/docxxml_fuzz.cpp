// The DOCX converter's walk of a document: the input becomes
// word/document.xml of a stored archive, beside fixed styles, numbering and
// relations, so that mutations reach the converter rather than the container.
#include <string>
#include "editor/zip_builder.h"
#include "fuzz_support.h"
#include "htrtf.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// H1 and H2 are each based on the other, so following basedOn from either one meets a cycle. H2
// also asks for list 1 without giving a level, and T, as the default table style, brings borders
// to tables that name no style.
const char* kStyles =
    "<w:styles xmlns:w=\"w\"><w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults><w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"H2\"/>"
    "</w:style><w:style w:type=\"paragraph\" w:styleId=\"H2\"><w:basedOn w:val=\"H1\"/><w:pPr><w:numPr><w:numId "
    "w:val=\"1\"/></w:numPr></w:pPr></w:style><w:style w:type=\"table\" w:default=\"1\" w:styleId=\"T\"><w:tblPr>"
    "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"auto\"/></w:tblBorders></w:tblPr></w:style></w:styles>";
// List 1 leads to abstract list 0, which defines only levels 0 and 1; a mutated document can ask
// for a level or list that has no definition.
const char* kNumbering =
    "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
    "</w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
    "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
// Only rId1 and rId2 resolve; other ids in the document find no relation here.
const char* kRelations =
    "<Relationships><Relationship Id=\"rId1\" Target=\"media/a.png\"/><Relationship Id=\"rId2\" Target=\"header1.xml\"/>"
    "</Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string document(reinterpret_cast<const char*>(Data), Size);
    qmt::test::TZipBuilder zip;
    // The input also serves as the header, so a document that refers to rId2 names a copy of
    // itself, which can refer to rId2 again.
    for (const auto& [name, data] : {std::pair<std::string, std::string>{"word/document.xml", document},
                                     {"word/styles.xml", kStyles},
                                     {"word/numbering.xml", kNumbering},
                                     {"word/_rels/document.xml.rels", kRelations},
                                     {"word/header1.xml", document},
                                     {"word/media/a.png", "PNG"}})
        zip.Add(name, data, false);
    const std::string archive = zip.Build();
    // Library exceptions count as a normal refusal of bad input; other exception types escape and
    // fail the run.
    try {
        DocXtoHTML(TBytes(archive.begin(), archive.end()));
    } catch (const Exception&) {
    }
    return 0;
}
