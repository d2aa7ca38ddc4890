// The file and folder routines of the global library. Each needs the
// spFiles permission of the calling parser.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <vector>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/files.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Gives scripts their file and folder routines, built on POSIX calls and the rtl file functions. A
// registered wrapper checks the permission first and then runs its body, which fetches arguments
// by index through TextArg or PathArg; routines with a result store it in Res. FileOpen and
// FileClose share the parser's FileHandles list, which holds the descriptors the script has open,
// and CloseScriptFiles closes whatever is left in it. RegisterFileRoutines adds the routines to
// the global library in two groups, picked by its flag.
UString TextArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    return scriptparse::MagicArg(Params, StackTop, AParamCount, I).AsString();
}

// POSIX calls take byte strings, so the UTF-16 argument is turned into UTF-8. The result is a
// temporary at most call sites: its c_str() is valid only until the end of the full expression.
std::string PathArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    return Utf16ToUtf8(TextArg(Params, StackTop, AParamCount, I));
}

// Reads errno at the moment of the throw, so it must directly follow the failed call; another
// library call in between could overwrite the code. An errno of 2 gives the text "I/O error 2".
[[noreturn]] void InOutError() { throw EInOutError(Format(u"I/O error %d", {int32_t(errno)})); }

// Pastes Body onto Fn, so MkDir runs MkDirBody, and joins u"" with Name into one UTF-16 literal.
// The check comes before any argument is read. Its result is not used, so a refusal can keep the
// body from running only by throwing.
#define QMT_FILE_ROUTINE(Fn, Name)                                                                               \
    void Fn(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) { \
        Sender->CheckPermission(spFiles, u"" Name);                                                              \
        Fn##Body(Params, StackTop, AParamCount, Res);                                                            \
    }

void MkDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    // Creates just the last folder of the path; a missing parent or an existing name makes mkdir
    // fail and raises the error. The process umask takes bits away from 0777.
    if (mkdir(PathArg(Params, StackTop, AParamCount, 0).c_str(), 0777) != 0) InOutError();
}
void RmDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    // Succeeds for an empty folder only; a folder with entries raises the error and stays as it
    // is.
    if (rmdir(PathArg(Params, StackTop, AParamCount, 0).c_str()) != 0) InOutError();
}
void DeleteFileBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Res = Variant(DeleteFile(TextArg(Params, StackTop, AParamCount, 0)));
}
void FileExistsBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Res = Variant(FileExists(TextArg(Params, StackTop, AParamCount, 0)));
}
void DirectoryExistsBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Res = Variant(DirectoryExists(TextArg(Params, StackTop, AParamCount, 0)));
}
void RenameFileBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    const std::string from = PathArg(Params, StackTop, AParamCount, 0), to = PathArg(Params, StackTop, AParamCount, 1);
    // Like the platform's rename of files, an existing target is kept.
    struct stat st;
    // Uses lstat, not stat, so a symbolic link with a missing target still counts as existing;
    // rename would otherwise replace it. If the target exists, the && stops before rename and the
    // script gets False.
    Res = Variant(lstat(to.c_str(), &st) != 0 && std::rename(from.c_str(), to.c_str()) == 0);
}
void ForceDirectoriesBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    ForceDirectories(TextArg(Params, StackTop, AParamCount, 0));
}
void SetCurrentDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    // The current folder belongs to the whole process, so a change here also moves the base of
    // relative paths for the host and other parsers, and the file system DiskFree measures.
    Res = Variant(chdir(PathArg(Params, StackTop, AParamCount, 0).c_str()) == 0);
}
// Drive 0 is the current folder's file system; there are no other drives.
void DiskFreeBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    struct statvfs st;
    // The drive is tested first, so another number never reaches statvfs, and st is read only
    // after a successful call. With 1000 available blocks of 4096 bytes the result is 4096000; the
    // casts to 64 bits come before the multiplication.
    if (scriptparse::MagicArg(Params, StackTop, AParamCount, 0).AsInteger() != 0 || statvfs(".", &st) != 0)
        Res = Variant(int64_t(-1));
    else
        Res = Variant(int64_t(uint64_t(st.f_bavail) * uint64_t(st.f_frsize)));
}

// Modes 0, 1 and 2 read, write, or both, of an existing file; the sharing
// bits above them have no meaning here. -1 when the file does not open.
void FileOpenBody(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    static const int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Masking leaves 0 to 15, even for a negative argument, so the single test against 2 below
    // keeps the index inside kModes. For example 0x42 becomes 2 and opens for both, while 3 leaves
    // fd at -1.
    const int32_t mode = scriptparse::MagicArg(Params, StackTop, AParamCount, 1).AsInteger() & 0x0F;
    int fd = -1;
    // Without O_CREAT a missing file fails, and without O_TRUNC the old content stays. O_CLOEXEC
    // keeps the descriptor from programs the process later executes.
    if (mode <= 2) fd = open(PathArg(Params, StackTop, AParamCount, 0).c_str(), kModes[mode] | O_CLOEXEC);
    // The list entry is what lets FileClose accept this number later and CloseScriptFiles find it
    // if the script never closes it.
    if (fd >= 0) Sender->FileHandles.push_back(fd);
    Res = Variant(int32_t(fd));
}

// Only descriptors the script opened close: never the host's own.
void FileCloseBody(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    const int32_t fd = scriptparse::MagicArg(Params, StackTop, AParamCount, 0).AsInteger();
    // The number leaves the list before it is closed, so a second FileClose of the same handle
    // removes nothing and does nothing. That matters because the system may already have given the
    // number to another file.
    if (std::erase(Sender->FileHandles, fd) > 0) close(fd);
}

// Written out by hand, like FileClose, because the body needs Sender for its handle list and the
// macro does not pass it on.
void FileOpen(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Sender->CheckPermission(spFiles, u"FileOpen");
    FileOpenBody(Sender, Params, StackTop, AParamCount, Res);
}

void FileClose(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Sender->CheckPermission(spFiles, u"FileClose");
    FileCloseBody(Sender, Params, StackTop, AParamCount, Res);
}

// The expansions must stay below the bodies. Inside this namespace a wrapper named DeleteFile
// hides the outer function of that name, which DeleteFileBody calls unqualified.
QMT_FILE_ROUTINE(MkDir, "MkDir")
QMT_FILE_ROUTINE(RmDir, "RmDir")
QMT_FILE_ROUTINE(DeleteFile, "DeleteFile")
QMT_FILE_ROUTINE(FileExists, "FileExists")
QMT_FILE_ROUTINE(DirectoryExists, "DirectoryExists")
QMT_FILE_ROUTINE(RenameFile, "RenameFile")
QMT_FILE_ROUTINE(ForceDirectories, "ForceDirectories")
QMT_FILE_ROUTINE(SetCurrentDir, "SetCurrentDir")
QMT_FILE_ROUTINE(DiskFree, "DiskFree")

#undef QMT_FILE_ROUTINE

}  // namespace

namespace scriptparse {

void CloseScriptFiles(THtScriptParser* P) {
    // Closes what the script left open. The list is cleared afterwards so that a repeated call
    // cannot close numbers that have since been reused.
    for (int32_t fd : P->FileHandles) close(fd);
    P->FileHandles.clear();
}

// One call adds one group: true registers MkDir and RmDir, false the other nine. Both calls are
// needed for the full set.
void RegisterFileRoutines(THtScriptParser* Global, bool SystemGroup) {
    struct TEntry {
        bool SystemGroup;
        const char16_t* Name;
        TMagicFunc Func;
        // Must agree with the parameters in Declaration, as with 2 for FileOpen and RenameFile.
        int32_t Count;
        const char16_t* Declaration;
    };
    static const TEntry entries[] = {
        {true, u"MkDir", MkDir, 1, u"MkDir(s: string)"},
        {true, u"RmDir", RmDir, 1, u"RmDir(s: string)"},
        {false, u"DirectoryExists", DirectoryExists, 1, u"DirectoryExists(Path: string): boolean"},
        {false, u"DeleteFile", DeleteFile, 1, u"DeleteFile(FileName: string): boolean"},
        {false, u"DiskFree", DiskFree, 1, u"DiskFree(Drive: Byte): Int64"},
        {false, u"FileExists", FileExists, 1, u"FileExists(FileName: string): boolean"},
        {false, u"FileOpen", FileOpen, 2, u"FileOpen(FileName: string; Mode: integer): integer"},
        {false, u"FileClose", FileClose, 1, u"FileClose(Handle: integer)"},
        {false, u"ForceDirectories", ForceDirectories, 1, u"ForceDirectories(Dir: string)"},
        {false, u"RenameFile", RenameFile, 2, u"RenameFile(OldName, NewName: string): Boolean"},
        {false, u"SetCurrentDir", SetCurrentDir, 1, u"SetCurrentDir(Dir: string): Boolean"},
    };
    for (const TEntry& e : entries)
        if (e.SystemGroup == SystemGroup) Global->RegisterMagicFunc(e.Name, e.Func, e.Count, e.Declaration);
}

}  // namespace scriptparse

}  // namespace qmt
