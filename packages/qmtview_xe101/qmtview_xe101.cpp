/*
 * Binds the view units' table to the core package. The table is given the core's start and stop
 * functions and decides when to call them; entries with null functions, such as htmlgraph, only
 * mark a place in the order.
 */
#include "qmtview_xe101.h"
#include "rtl/units.h"
#include "qmtcore_xe101.h"
#include "htcanvasGDIP.h"
#include "htcanvasdx.h"
#include "htcanvasGDI.h"
#include "htdirect2d.h"
#include "htclasses.h"
#include "htmldraw.h"
#include "htsvg.h"

namespace qmt {

namespace {

// The unit table: start-up order of the package.
const rtl::TUnitEntry kUnits[] = {
    {"htmlgraph", nullptr, nullptr},
    {"htmldraw", htmldraw_Initialization, htmldraw_Finalization},
    {"htcanvasGDIP", htcanvasGDIP_Initialization, htcanvasGDIP_Finalization},
    {"htdirect2d", htdirect2d_Initialization, htdirect2d_Finalization},
    {"htcanvasdx", htcanvasdx_Initialization, htcanvasdx_Finalization},
    {"htcanvasGDI", htcanvasGDI_Initialization, htcanvasGDI_Finalization},
    {"htsvg", htsvg_Initialization, htsvg_Finalization},
    {"htclasses", htclasses_Initialization, htclasses_Finalization},
};

rtl::TUnitTable gUnits(kUnits);

}  // namespace

void QmtViewStartup() { gUnits.Startup(QmtCoreStartup); }

// Passing the core's shutdown instead of calling it here keeps nested stops from each stopping the
// core.
void QmtViewShutdown() { gUnits.Shutdown(QmtCoreShutdown); }

}  // namespace qmt
