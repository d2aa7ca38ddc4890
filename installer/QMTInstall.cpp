/*
 * Sets two globals that a script compile reads, so call it first.
 */
#include "QMTInstall.h"
#include "htdefscriptadapter.h"

namespace qmt {

void QMTInstallStartup() {
    HtDocumentScriptTimeLimit = 0;
    HtDocumentScriptPermissions = THtScriptPermissions{spExternal, spFiles, spCreateObjects};
}

}  // namespace qmt
