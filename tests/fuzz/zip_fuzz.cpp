// The ZIP reader: the input is an archive; its central directory is read and
// every entry extracted. Errors are exceptions of the reader; what is
// extracted stays within the limits.
#include "fuzz_support.h"
#include "htrtf.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TBytesStream stream(TBytes(Data, Data + Size));
    TZipFile zip;
    zip.MaxEntrySize = 4 << 20;
    zip.MaxTotalSize = 8 << 20;
    try {
        zip.Open(&stream);
    } catch (const Exception&) {
        return 0;
    }
    int64_t total = 0;
    for (const TZipHeader& h : zip.Files) {
        const UString name(h.FileName.begin(), h.FileName.end());
        TBytes bytes;
        try {
            zip.Read(name, bytes);
        } catch (const Exception&) {
            continue;
        }
        total += static_cast<int64_t>(bytes.size());
        FuzzCheck(static_cast<int64_t>(bytes.size()) <= zip.MaxEntrySize, "an entry past the size limit");
    }
    FuzzCheck(total <= zip.MaxTotalSize, "an archive past the total limit");
    return 0;
}
