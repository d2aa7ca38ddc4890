#include "qmteditcore_xe101.h"
#include <iterator>
#include <mutex>
#include "qmtcore_xe101.h"

namespace qmt {

namespace {

struct TUnitEntry {
    const char* Name;
    void (*Initialization)();
    void (*Finalization)();
};

// The unit table: start-up order of the package. The converters keep no
// process-wide state.
const TUnitEntry kUnits[] = {
    {"htrtf", nullptr, nullptr},
    {"htmarkdown", nullptr, nullptr},
    {"htsyntax", nullptr, nullptr},
};

std::mutex gStartLock;
int gStartCount = 0;

}  // namespace

void QmtEditCoreStartup() {
    std::lock_guard<std::mutex> g(gStartLock);
    if (gStartCount++ > 0) return;
    QmtCoreStartup();
    for (const auto& u : kUnits)
        if (u.Initialization) u.Initialization();
}

void QmtEditCoreShutdown() {
    std::lock_guard<std::mutex> g(gStartLock);
    if (gStartCount == 0 || --gStartCount > 0) return;
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->Finalization) it->Finalization();
    QmtCoreShutdown();
}

}  // namespace qmt
