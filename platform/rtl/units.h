// A package's unit table: the start-up and shut-down work of its units, run
// in table order (shut-down in reverse), once per process however many
// modules start the package.
#pragma once
#include <cstddef>
#include <mutex>

namespace qmt::rtl {

struct TUnitEntry {
    const char* Name;
    void (*Initialization)();
    void (*Finalization)();
};

class TUnitTable {
public:
    template <size_t N>
    constexpr explicit TUnitTable(const TUnitEntry (&Units)[N]) : FUnits(Units), FCount(N) {}

    // Before runs ahead of the first unit (a package starts the packages it
    // needs there); After runs behind the last unit's shut-down.
    void Startup(void (*Before)() = nullptr) {
        std::lock_guard<std::mutex> g(FLock);
        if (FStarted++ > 0) return;
        if (Before) Before();
        for (size_t i = 0; i < FCount; ++i)
            if (FUnits[i].Initialization) FUnits[i].Initialization();
    }
    void Shutdown(void (*After)() = nullptr) {
        std::lock_guard<std::mutex> g(FLock);
        if (FStarted == 0 || --FStarted > 0) return;
        for (size_t i = FCount; i-- > 0;)
            if (FUnits[i].Finalization) FUnits[i].Finalization();
        if (After) After();
    }

private:
    const TUnitEntry* FUnits;
    size_t FCount;
    std::mutex FLock;
    int FStarted = 0;
};

}  // namespace qmt::rtl
