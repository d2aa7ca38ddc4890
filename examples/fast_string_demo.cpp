// Placeholder example; the string builder demo replaces it.
#include <cstdio>
#include "qmtcore_xe101.h"

int main() {
    qmt::TQmtCorePackage package;
    std::puts("qmt core started");
    return 0;
}
