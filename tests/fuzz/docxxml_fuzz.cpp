// The DOCX converter's walk of a document: the input becomes
// word/document.xml of a stored archive, beside fixed styles, numbering and
// relations, so that mutations reach the converter rather than the container.
#include <string>
#include "fuzz_support.h"
#include "htrtf.h"
#include "rtl/exceptions.h"
#include <zlib.h>

using namespace qmt;
using namespace qmt::rtl;

namespace {

void U16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void U32(std::string& s, uint32_t v) {
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}

// A stored archive of the parts.
std::string StoredArchive(const std::vector<std::pair<std::string, std::string>>& Parts) {
    std::string out, central;
    for (const auto& [name, data] : Parts) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        U32(out, 0x04034B50);
        U16(out, 20);
        U16(out, 0);
        U16(out, 0);
        U32(out, 0);
        U32(out, crc);
        U32(out, uint32_t(data.size()));
        U32(out, uint32_t(data.size()));
        U16(out, uint32_t(name.size()));
        U16(out, 0);
        out += name + data;
        U32(central, 0x02014B50);
        U16(central, 20);
        U16(central, 20);
        U16(central, 0);
        U16(central, 0);
        U32(central, 0);
        U32(central, crc);
        U32(central, uint32_t(data.size()));
        U32(central, uint32_t(data.size()));
        U16(central, uint32_t(name.size()));
        for (int i = 0; i < 4; ++i) U16(central, 0);
        U32(central, 0);
        U32(central, offset);
        central += name;
    }
    const uint32_t at = uint32_t(out.size());
    out += central;
    U32(out, 0x06054B50);
    U16(out, 0);
    U16(out, 0);
    U16(out, uint32_t(Parts.size()));
    U16(out, uint32_t(Parts.size()));
    U32(out, uint32_t(central.size()));
    U32(out, at);
    U16(out, 0);
    return out;
}

const char* kStyles =
    "<w:styles xmlns:w=\"w\"><w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults><w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"H2\"/>"
    "</w:style><w:style w:type=\"paragraph\" w:styleId=\"H2\"><w:basedOn w:val=\"H1\"/><w:pPr><w:numPr><w:numId "
    "w:val=\"1\"/></w:numPr></w:pPr></w:style><w:style w:type=\"table\" w:default=\"1\" w:styleId=\"T\"><w:tblPr>"
    "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"auto\"/></w:tblBorders></w:tblPr></w:style></w:styles>";
const char* kNumbering =
    "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
    "</w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
    "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
const char* kRelations =
    "<Relationships><Relationship Id=\"rId1\" Target=\"media/a.png\"/><Relationship Id=\"rId2\" Target=\"header1.xml\"/>"
    "</Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string document(reinterpret_cast<const char*>(Data), Size);
    const std::string archive = StoredArchive({{"word/document.xml", document},
                                               {"word/styles.xml", kStyles},
                                               {"word/numbering.xml", kNumbering},
                                               {"word/_rels/document.xml.rels", kRelations},
                                               {"word/header1.xml", document},
                                               {"word/media/a.png", "PNG"}});
    try {
        DocXtoHTML(TBytes(archive.begin(), archive.end()));
    } catch (const Exception&) {
    }
    return 0;
}
