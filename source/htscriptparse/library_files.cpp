// The file and folder routines of the global library. Each needs the
// spFiles permission of the calling parser.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include "htscriptparse.h"
#include "internal.h"
#include "rtl/files.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

UString TextArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    TExVariable* v = Params[size_t(StackTop - AParamCount + 1 + I)];
    return v ? v->GetValue().AsString() : UString();
}

std::string PathArg(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, int32_t I) {
    return Utf16ToUtf8(TextArg(Params, StackTop, AParamCount, I));
}

[[noreturn]] void InOutError() { throw EInOutError(Format(u"I/O error %d", {int32_t(errno)})); }

#define QMT_FILE_ROUTINE(Fn, Name)                                                                               \
    void Fn(THtScriptParser* Sender, TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) { \
        Sender->CheckPermission(spFiles, u"" Name);                                                              \
        Fn##Body(Params, StackTop, AParamCount, Res);                                                            \
    }

void MkDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    if (mkdir(PathArg(Params, StackTop, AParamCount, 0).c_str(), 0777) != 0) InOutError();
}
void RmDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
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
    Res = Variant(lstat(to.c_str(), &st) != 0 && std::rename(from.c_str(), to.c_str()) == 0);
}
void ForceDirectoriesBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant&) {
    ForceDirectories(TextArg(Params, StackTop, AParamCount, 0));
}
void SetCurrentDirBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    Res = Variant(chdir(PathArg(Params, StackTop, AParamCount, 0).c_str()) == 0);
}
// Drive 0 is the current folder's file system; there are no other drives.
void DiskFreeBody(TScriptStack& Params, int32_t StackTop, int32_t AParamCount, Variant& Res) {
    TExVariable* v = Params[size_t(StackTop - AParamCount + 1)];
    struct statvfs st;
    if ((v ? v->GetValue().AsInteger() : 0) != 0 || statvfs(".", &st) != 0)
        Res = Variant(int64_t(-1));
    else
        Res = Variant(int64_t(uint64_t(st.f_bavail) * uint64_t(st.f_frsize)));
}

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

void RegisterFileRoutines(THtScriptParser* Global) {
    struct TEntry {
        const char16_t* Name;
        TMagicFunc Func;
        int32_t Count;
        const char16_t* Declaration;
    };
    static const TEntry entries[] = {
        {u"MkDir", MkDir, 1, u"procedure MkDir(s: string)"},
        {u"RmDir", RmDir, 1, u"procedure RmDir(s: string)"},
        {u"DeleteFile", DeleteFile, 1, u"function DeleteFile(FileName: string): boolean"},
        {u"FileExists", FileExists, 1, u"function FileExists(FileName: string): boolean"},
        {u"DirectoryExists", DirectoryExists, 1, u"function DirectoryExists(Path: string): boolean"},
        {u"RenameFile", RenameFile, 2, u"function RenameFile(OldName, NewName: string): Boolean"},
        {u"ForceDirectories", ForceDirectories, 1, u"procedure ForceDirectories(Dir: string)"},
        {u"SetCurrentDir", SetCurrentDir, 1, u"function SetCurrentDir(Dir: string): Boolean"},
        {u"DiskFree", DiskFree, 1, u"function DiskFree(Drive: Byte): Int64"},
    };
    for (const TEntry& e : entries) Global->RegisterMagicFunc(e.Name, e.Func, e.Count, e.Declaration);
}

}  // namespace scriptparse

}  // namespace qmt
