/*
 * Wraps the dlfcn calls, converting UTF-16 names to UTF-8 for them.
 */
#include "dynlib.h"
#include <dlfcn.h>

namespace qmt::rtl {

HMODULE LoadLibrary(const UString& FileName) {
    if (FileName.empty()) return nullptr;
    // RTLD_NOW makes an unresolved function fail the load instead of a later call.
    return dlopen(Utf16ToUtf8(FileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE Module, const UString& ProcName) {
    if (!Module || ProcName.empty()) return nullptr;
    return dlsym(Module, Utf16ToUtf8(ProcName).c_str());
}

void FreeLibrary(HMODULE Module) {
    if (Module) dlclose(Module);
}

}  // namespace qmt::rtl
