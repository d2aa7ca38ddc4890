// What paged canvases leave behind, as tests read it: the records of an
// enhanced metafile page, the texts they draw, and the print jobs a
// printing loop sent (pages per job, pages of each job's PDF).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "gdi/metafile.h"
#include "rtl/ustring.h"
#include "support/run_program.h"
#include "vcl/printers.h"

namespace qmt::test {

inline uint32_t EmfU32(const std::vector<uint8_t>& Bytes, size_t At) {
    uint32_t v;
    std::memcpy(&v, &Bytes[At], 4);
    return v;
}

// The records of a metafile, as (type, offset).
inline std::vector<std::pair<uint32_t, size_t>> EmfRecords(const std::vector<uint8_t>& Bytes) {
    std::vector<std::pair<uint32_t, size_t>> r;
    for (size_t at = 0; at + 8 <= Bytes.size() && EmfU32(Bytes, at + 4) >= 8; at += EmfU32(Bytes, at + 4))
        r.push_back({EmfU32(Bytes, at), at});
    return r;
}

// The characters of every wide text record.
inline std::vector<std::u16string> EmfTexts(const std::vector<uint8_t>& Bytes) {
    std::vector<std::u16string> texts;
    for (auto [type, at] : EmfRecords(Bytes)) {
        if (type != gdi::EMR_EXTTEXTOUTW) continue;
        std::u16string s(EmfU32(Bytes, at + 44), u'\0');
        std::memcpy(s.data(), &Bytes[at + EmfU32(Bytes, at + 48)], s.size() * 2);
        texts.push_back(s);
    }
    return texts;
}

inline size_t EmfCount(const std::vector<uint8_t>& Bytes, uint32_t Type) {
    size_t n = 0;
    for (auto [type, at] : EmfRecords(Bytes)) n += type == Type;
    return n;
}

// The pages of each job the printer sent, in order.
inline std::vector<int32_t> PrintedJobPages() {
    std::vector<int32_t> n;
    for (const vcl::TPrintJob& j : vcl::Printer()->Jobs()) n.push_back(j.Pages);
    return n;
}

// The page count pdfinfo reads from a PDF file; -1 when it reads none.
inline int PdfFilePages(const std::string& File) {
    const std::string info = RunProgram({"pdfinfo", File});
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

}  // namespace qmt::test
