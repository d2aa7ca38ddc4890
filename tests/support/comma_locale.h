// Switches the process's C and C++ locales to one whose decimal separator is
// ',' (generating one into a temporary LOCPATH when the machine has none
// installed), and back to "C" at the end; for tests that prove output does
// not depend on the locale.
#pragma once
#include <memory>
#include "support/temp_dir.h"

namespace qmt::test {

class TCommaLocale {
public:
    TCommaLocale();
    ~TCommaLocale();
    TCommaLocale(const TCommaLocale&) = delete;
    TCommaLocale& operator=(const TCommaLocale&) = delete;
    // False when no such locale could be made here.
    bool Active() const { return FActive; }

private:
    bool Use(const char* name);
    std::unique_ptr<TTempDir> FDir;  // where a generated locale lives
    bool FActive = false;
};

}  // namespace qmt::test
