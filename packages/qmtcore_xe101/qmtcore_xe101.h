// Start-up of the core package: runs the units' initialization in the order
// of the unit table, and their finalization in reverse. Nested calls count:
// only the first start and the last stop do the work.
#pragma once

namespace qmt {

void QmtCoreStartup();
void QmtCoreShutdown();

// Starts the package for the lifetime of a scope (programs and tests).
struct TQmtCorePackage {
    TQmtCorePackage() { QmtCoreStartup(); }
    ~TQmtCorePackage() { QmtCoreShutdown(); }
    TQmtCorePackage(const TQmtCorePackage&) = delete;
    TQmtCorePackage& operator=(const TQmtCorePackage&) = delete;
};

}  // namespace qmt
