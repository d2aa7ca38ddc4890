// Test main shared by every test program: starts the core package around the run.
#include <gtest/gtest.h>
#include "qmtcore_xe101.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qmt::TQmtCorePackage package;
    return RUN_ALL_TESTS();
}
