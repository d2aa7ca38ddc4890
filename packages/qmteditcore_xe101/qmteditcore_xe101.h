// Start-up of the editor core package: starts the core package, then runs
// its own units' initialization in the order of the unit table (finalization
// in reverse, then the core stops). Nested calls count: only the first start
// and the last stop do the work.
#pragma once

namespace qmt {

void QmtEditCoreStartup();
void QmtEditCoreShutdown();

// Starts the package for the lifetime of a scope (programs and tests).
struct TQmtEditCorePackage {
    TQmtEditCorePackage() { QmtEditCoreStartup(); }
    ~TQmtEditCorePackage() { QmtEditCoreShutdown(); }
    TQmtEditCorePackage(const TQmtEditCorePackage&) = delete;
    TQmtEditCorePackage& operator=(const TQmtEditCorePackage&) = delete;
};

}  // namespace qmt
