// The installer program's start-up, before it makes its form.
#pragma once

namespace qmt {

// The installer shows only the pages it ships, whose event texts run the
// install steps (copying files, registering, starting programs) for minutes:
// its document scripts get every permission and no time limit.
void QMTInstallStartup();

}  // namespace qmt
