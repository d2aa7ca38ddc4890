// File names and folders: the parts of a file name, and the file system
// queries and folder creation that saving needs. Paths use "/".
#pragma once
#include "exceptions.h"
#include "ustring.h"

namespace qmt::rtl {

constexpr UChar PathDelim = u'/';

// The folder part of a file name, up to and including the last delimiter;
// empty when the name has none.
UString ExtractFilePath(UStringView FileName);
// The folder with a delimiter at its end (an empty folder gives the delimiter alone).
UString IncludeTrailingPathDelimiter(UStringView Folder);
// The part after the last path delimiter.
UString ExtractFileName(UStringView FileName);
// The extension with its dot ("" when the name part has none).
UString ExtractFileExt(UStringView FileName);
// The folder part without the trailing delimiter ("/" stays for the root).
UString ExtractFileDir(UStringView FileName);
// The name with its extension replaced by Extension (which carries its dot, or is empty).
UString ChangeFileExt(UStringView FileName, UStringView Extension);
// A regular file (or a link to one) exists there.
bool FileExists(UStringView FileName);
bool DirectoryExists(UStringView Directory);
// Creates the folder and every missing parent; true when the folder exists
// afterwards. Raises EInOutError "Unable to create directory" for an empty name.
bool ForceDirectories(UStringView Dir);
// Removes a file; false when it could not be removed.
bool DeleteFile(UStringView FileName);
// The full name of the running program's file (what ParamStr(0) gives);
// empty when the system does not tell.
UString ProgramFileName();

}  // namespace qmt::rtl
