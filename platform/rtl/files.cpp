#include "files.h"
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <string>
#include "exceptions.h"

namespace qmt::rtl {

namespace {

std::filesystem::path ToPath(UStringView s) { return std::filesystem::path(Utf16ToUtf8(s)); }

// Index of the first character of the name part.
size_t NameStart(UStringView FileName) {
    const size_t slash = FileName.rfind(PathDelim);
    return slash == UStringView::npos ? 0 : slash + 1;
}

// Index of the extension's dot, or npos.
size_t ExtStart(UStringView FileName) {
    const size_t dot = FileName.rfind(u'.');
    return dot == UStringView::npos || dot < NameStart(FileName) ? UStringView::npos : dot;
}

}  // namespace

UString ExtractFileName(UStringView FileName) { return UString(FileName.substr(NameStart(FileName))); }

UString ExtractFileExt(UStringView FileName) {
    const size_t dot = ExtStart(FileName);
    return dot == UStringView::npos ? UString() : UString(FileName.substr(dot));
}

UString ExtractFileDir(UStringView FileName) {
    const size_t start = NameStart(FileName);
    if (start == 0) return UString();
    if (start == 1) return UString(1, PathDelim);
    return UString(FileName.substr(0, start - 1));
}

UString ChangeFileExt(UStringView FileName, UStringView Extension) {
    const size_t dot = ExtStart(FileName);
    UString r(FileName.substr(0, dot == UStringView::npos ? FileName.size() : dot));
    r += Extension;
    return r;
}

bool FileExists(UStringView FileName) {
    if (FileName.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(ToPath(FileName), ec);
}

bool DirectoryExists(UStringView Directory) {
    if (Directory.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_directory(ToPath(Directory), ec);
}

bool ForceDirectories(UStringView Dir) {
    if (Dir.empty()) throw EInOutError("Unable to create directory");
    std::error_code ec;
    std::filesystem::create_directories(ToPath(Dir), ec);
    return DirectoryExists(Dir);
}

bool DeleteFile(UStringView FileName) {
    if (FileName.empty()) return false;
    std::error_code ec;
    const auto p = ToPath(FileName);
    if (std::filesystem::is_directory(p, ec)) return false;
    return std::filesystem::remove(p, ec);
}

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
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return UString();
    buf.resize(static_cast<size_t>(n));
    return Utf8ToUtf16(buf);
}

}  // namespace qmt::rtl
