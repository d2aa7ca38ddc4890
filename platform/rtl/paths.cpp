/*
 * Works on folder paths as plain text, without touching the disk, and reads the running program's
 * file name from /proc/self/exe.
 */
#include "paths.h"
#include <unistd.h>
#include <string>

namespace qmt::rtl {

UString ExtractFilePath(UStringView FileName) {
    const size_t slash = FileName.rfind(PathDelim);
    return slash == UStringView::npos ? UString() : UString(FileName.substr(0, slash + 1));
}

UString IncludeTrailingPathDelimiter(UStringView Folder) {
    UString r(Folder);
    if (r.empty() || r.back() != PathDelim) r.push_back(PathDelim);
    return r;
}

UString ProgramFileName() {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long name without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return UString();
    buf.resize(static_cast<size_t>(n));
    return Utf8ToUtf16(buf);
}

}  // namespace qmt::rtl
