// The view package started around a test program's run (the shared test
// main starts only the core package).
#pragma once
#include <gtest/gtest.h>
#include "qmtview_xe101.h"

namespace qmt::test {

class TViewPackageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { QmtViewStartup(); }
    void TearDown() override { QmtViewShutdown(); }
};

inline ::testing::Environment* const ViewPackageEnvironment =
    ::testing::AddGlobalTestEnvironment(new TViewPackageEnvironment);

}  // namespace qmt::test
