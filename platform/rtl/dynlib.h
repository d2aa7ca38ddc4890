// Shared libraries: loading one, finding an exported routine, unloading it.
#pragma once
#include "ustring.h"

namespace qmt::rtl {

using HMODULE = void*;

// The module of that file name (a bare name is searched the system's way);
// nil when it cannot be loaded.
HMODULE LoadLibrary(const UString& FileName);
// The address of an exported routine; nil when the module has none of that name.
void* GetProcAddress(HMODULE Module, const UString& ProcName);
// Releases a module LoadLibrary gave (nil does nothing).
void FreeLibrary(HMODULE Module);

}  // namespace qmt::rtl
