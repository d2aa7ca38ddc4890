// Start-up of the view package: starts the core package, then runs the view
// units' initialization in the order of the unit table (finalization in
// reverse, then the core stops). Nested calls count: only the first start and
// the last stop do the work.
#pragma once

namespace qmt {

void QmtViewStartup();
void QmtViewShutdown();

// Starts the package for the lifetime of a scope (programs and tests).
struct TQmtViewPackage {
    TQmtViewPackage() { QmtViewStartup(); }
    ~TQmtViewPackage() { QmtViewShutdown(); }
    TQmtViewPackage(const TQmtViewPackage&) = delete;
    TQmtViewPackage& operator=(const TQmtViewPackage&) = delete;
};

}  // namespace qmt
