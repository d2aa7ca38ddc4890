// File names: their folder part, the trailing delimiter of a folder, and the
// running program's own file.
#pragma once
#include "ustring.h"

namespace qmt::rtl {

constexpr UChar PathDelim = u'/';

// The folder part of a file name, up to and including the last delimiter;
// empty when the name has none.
UString ExtractFilePath(UStringView FileName);
// The folder with a delimiter at its end (an empty folder gives the delimiter alone).
UString IncludeTrailingPathDelimiter(UStringView Folder);
// The full name of the running program's file (what ParamStr(0) gives);
// empty when the system does not tell.
UString ProgramFileName();

}  // namespace qmt::rtl
