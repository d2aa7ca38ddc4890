// The installer program's start-up, before it makes its form.
#pragma once

namespace qmt {

// The installer shows only its own page, whose event texts call the form's
// install steps: those run for minutes, so its document scripts get no time
// limit. They keep no permission beyond computing: the page reaches the form
// through the methods it is given, which needs none, and a wider grant would
// let any document the program shows reach files and shared libraries.
void QMTInstallStartup();

}  // namespace qmt
