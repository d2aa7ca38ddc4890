// Small test doubles shared by the test programs.
#pragma once
#include <functional>
#include "rtl/object.h"

namespace qmt::test {

// Counts live instances, so that frees (and double frees) show.
class TCounted : public rtl::TObject {
public:
    explicit TCounted(int* live) : FLive(live) { ++*FLive; }
    ~TCounted() override { --*FLive; }

private:
    int* FLive;
};

// The message of the exception of type E that f raises, or "(not raised)".
template <class E>
rtl::UString MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return u"(not raised)";
}

}  // namespace qmt::test
