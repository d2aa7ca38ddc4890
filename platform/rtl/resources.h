// Modules (the program and each shared library) and the resources they carry:
// named blocks of bytes with a type, found by module, name and type. A
// module's resources come from files its CMake lists (qmt_module_resources),
// registered by its start-up; tests may register entries of their own.
#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include "exceptions.h"
#include "streams.h"
#include "ustring.h"

namespace qmt::rtl {

using HMODULE = uintptr_t;
using HINSTANCE = HMODULE;

// The module whose code or data holds Address (its load address); 0 when none does.
HMODULE ModuleOf(const void* Address);

// The module of the calling code: every translation unit has its own copy of
// this function, which therefore lies in the module the unit is linked into.
static inline HMODULE HInstance() { return ModuleOf(reinterpret_cast<const void*>(&HInstance)); }

// True when the library runs inside a host that has no application loop of
// ours (a plug-in host); programs leave it false.
bool IsLibrary();
void SetIsLibrary(bool Value);

// A resource type: a number (RT_RCDATA ...) or a name (compared without case).
struct TResourceType {
    TResourceType(uint16_t AId) : Id(AId) {}
    TResourceType(UStringView AName) : Name(AName) {}
    TResourceType(const char16_t* AName) : Name(AName) {}
    uint16_t Id = 0;  // 0: a named type
    UString Name;
};

constexpr uint16_t RT_RCDATA = 10;
constexpr uint16_t RT_HTML = 23;

QMT_DECLARE_EXCEPTION(EResNotFound, Exception);

struct TResourceEntry;
using HRSRC = const TResourceEntry*;

// Adds (or replaces) the resource Name of Type in Module with a copy of Data.
void RegisterResource(HMODULE Module, UStringView Name, const TResourceType& Type, std::span<const uint8_t> Data);
// Removes it again; false when there was none.
bool UnregisterResource(HMODULE Module, UStringView Name, const TResourceType& Type);
// The resource, names and types compared without case; nil when absent.
HRSRC FindResource(HMODULE Module, UStringView Name, const TResourceType& Type);
// The bytes of a found resource (valid while it stays registered).
std::span<const uint8_t> ResourceData(HRSRC Res);

// The bytes of a resource as a read-only stream. Raises EResNotFound
// "Resource %s not found" when the module has no such resource.
class TResourceStream : public TMemoryStream {
    QMT_DECLARE_CLASS(TResourceStream)
public:
    TResourceStream(HMODULE Instance, const UString& ResName, const TResourceType& ResType);
    // Raises EStreamError "Can't write to a read-only memory stream".
    int32_t Write(const void* buffer, int32_t count) override;
    using TMemoryStream::Write;
};

}  // namespace qmt::rtl
