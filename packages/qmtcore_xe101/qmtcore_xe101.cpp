#include "qmtcore_xe101.h"
#include "rtl/units.h"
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

// The unit table: start-up order of the package.
const rtl::TUnitEntry kUnits[] = {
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

rtl::TUnitTable gUnits(kUnits);

}  // namespace

// The thread that starts the package is the one the main-thread queue serves.
void QmtCoreStartup() { gUnits.Startup(rtl::SetMainThread); }

void QmtCoreShutdown() { gUnits.Shutdown(); }

}  // namespace qmt
