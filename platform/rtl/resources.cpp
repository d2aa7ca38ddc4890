/*
 * Keeps the resources of all modules in one process-wide map. RegisterResource fills it, and
 * FindResource and TResourceStream look entries up by the key that KeyOf builds. The table's lock
 * guards each access to the map, but ResourceData reads through the handle without it.
 */
#include "resources.h"
#include <dlfcn.h>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include "format.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TResourceStream, TMemoryStream)

struct TResourceEntry {
    std::vector<uint8_t> Data;
};

namespace {

std::atomic<bool> gIsLibrary{false};

// Module, type (number, or 0 and the upper-case name), upper-case name.
using TResourceKey = std::tuple<HMODULE, uint16_t, UString, UString>;

struct TResourceTable {
    std::mutex Lock;
    std::map<TResourceKey, TResourceEntry> Entries;
};

// Built on the first call, so registrations that run during static initialisation find a ready
// table.
TResourceTable& Table() {
    static TResourceTable t;
    return t;
}

// A numbered type leaves the type name empty: type 10 with the name "logo" gives {Module, 10, "",
// "LOGO"}.
TResourceKey KeyOf(HMODULE Module, UStringView Name, const TResourceType& Type) {
    return {Module, Type.Id, Type.Id ? UString() : UpperCase(Type.Name), UpperCase(Name)};
}

}  // namespace

HMODULE ModuleOf(const void* Address) {
    Dl_info info{};
    if (!Address || dladdr(Address, &info) == 0) return 0;
    return reinterpret_cast<HMODULE>(info.dli_fbase);
}

bool IsLibrary() { return gIsLibrary.load(); }
void SetIsLibrary(bool Value) { gIsLibrary.store(Value); }

void RegisterResource(HMODULE Module, UStringView Name, const TResourceType& Type, std::span<const uint8_t> Data) {
    TResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.Lock);
    // Registering a key again refills the same entry, so a handle found earlier stays valid.
    t.Entries[KeyOf(Module, Name, Type)].Data.assign(Data.begin(), Data.end());
}

bool UnregisterResource(HMODULE Module, UStringView Name, const TResourceType& Type) {
    TResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.Lock);
    return t.Entries.erase(KeyOf(Module, Name, Type)) > 0;
}

HRSRC FindResource(HMODULE Module, UStringView Name, const TResourceType& Type) {
    TResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.Lock);
    const auto it = t.Entries.find(KeyOf(Module, Name, Type));
    // The handle points into the map, whose nodes stay put while other entries come and go.
    return it == t.Entries.end() ? nullptr : &it->second;
}

std::span<const uint8_t> ResourceData(HRSRC Res) {
    if (!Res) return {};
    return Res->Data;
}

// Searches the map itself so that the lock is still held while the bytes are taken; FindResource
// would lock the same non-recursive mutex again.
TResourceStream::TResourceStream(HMODULE Instance, const UString& ResName, const TResourceType& ResType) {
    TResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.Lock);
    const auto it = t.Entries.find(KeyOf(Instance, ResName, ResType));
    if (it == t.Entries.end()) throw EResNotFound(Format(u"Resource %s not found", {ResName}));
    FData = it->second.Data;
}

int32_t TResourceStream::Write(const void*, int32_t) {
    throw EStreamError("Can't write to a read-only memory stream");
}

}  // namespace qmt::rtl
