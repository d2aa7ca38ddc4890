#include "qmtcore_xe101.h"
#include <mutex>
#include "hthints.h"
#include "htinet.h"
#include "htmlani.h"
#include "htmlcss.h"
#include "htmlpars.h"
#include "htresource.h"
#include "htscriptparse.h"
#include "httemplates.h"
#include "htutils.h"
#include "rtl/threads.h"

namespace qmt {

namespace {

struct TUnitEntry {
    const char* Name;
    void (*Initialization)();
    void (*Finalization)();
};

// The unit table: start-up order of the package.
const TUnitEntry kUnits[] = {
    {"htutils", htutils_Initialization, htutils_Finalization},
    {"htmlpars", htmlpars_Initialization, htmlpars_Finalization},
    {"htmlcss", htmlcss_Initialization, htmlcss_Finalization},
    {"htscriptparse", htscriptparse_Initialization, htscriptparse_Finalization},
    {"hthints", hthints_Initialization, hthints_Finalization},
    {"htmlani", htmlani_Initialization, htmlani_Finalization},
    {"htinet", htinet_Initialization, htinet_Finalization},
    {"htresource", nullptr, htresource_Finalization},
    {"httemplates", httemplates_Initialization, httemplates_Finalization},
};

std::mutex gStartLock;
int gStartCount = 0;

}  // namespace

void QmtCoreStartup() {
    std::lock_guard<std::mutex> g(gStartLock);
    if (gStartCount++ > 0) return;
    // The thread that starts the package is the one the main-thread queue serves.
    rtl::SetMainThread();
    for (const auto& u : kUnits)
        if (u.Initialization) u.Initialization();
}

void QmtCoreShutdown() {
    std::lock_guard<std::mutex> g(gStartLock);
    if (gStartCount == 0 || --gStartCount > 0) return;
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->Finalization) it->Finalization();
}

}  // namespace qmt
