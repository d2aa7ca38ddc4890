#include "qmteditcore_xe101.h"
#include "rtl/units.h"
#include "qmtcore_xe101.h"

namespace qmt {

namespace {

// The unit table: start-up order of the package. The converters keep no
// process-wide state.
const rtl::TUnitEntry kUnits[] = {
    {"htrtf", nullptr, nullptr},
    {"htmarkdown", nullptr, nullptr},
    {"htsyntax", nullptr, nullptr},
};

rtl::TUnitTable gUnits(kUnits);

}  // namespace

void QmtEditCoreStartup() { gUnits.Startup(QmtCoreStartup); }

void QmtEditCoreShutdown() { gUnits.Shutdown(QmtCoreShutdown); }

}  // namespace qmt
