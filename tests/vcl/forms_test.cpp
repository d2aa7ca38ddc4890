// QMT_TEST_LABEL_THREADS (another thread ends the loop)
#include "vcl/forms.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include "rtl/threads.h"

using namespace qmt::vcl;

namespace {

TEST(ApplicationTest, TerminateFromAnotherThreadEndsRun) {
    int ran = 0;
    std::atomic<bool> served{false};
    std::thread worker([&] {
        qmt::rtl::TThread::Queue([&] {
            ++ran;
            served = true;
        });
        // Terminated before it starts, Run would serve nothing: wait until it
        // serves (ten seconds: only a loop that never runs takes that long).
        for (int i = 0; i < 1000 && !served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // Run waits for messages again
        Application()->Terminate();
    });
    Application()->Run();
    worker.join();
    EXPECT_TRUE(Application()->Terminated());
    EXPECT_EQ(ran, 1);
    Application()->HandleMessage();  // returns at once once terminated
}

}  // namespace
