// What the host offers is chosen before the view package starts: each test
// program of these cases sets it while the program is being loaded.
#pragma once
#include "d2d/d2d.h"

namespace qmt::test {

struct THostCase {
    template <class F>
    explicit THostCase(F Set) {
        Set(d2d::HostOptions());
    }
};

}  // namespace qmt::test
