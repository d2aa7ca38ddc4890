// QMT_TEST_LABEL_THREADS (another thread ends the loop)
#include "vcl/forms.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include "rtl/threads.h"

using namespace qmt::vcl;

namespace {

TEST(ApplicationTest, TerminateFromAnotherThreadEndsRun) {
    int ran = 0;
    std::thread worker([&] {
        // Waits until Run serves the queue: terminated before it starts, Run
        // would serve nothing.
        qmt::rtl::TThread::Synchronize([&] { ++ran; });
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
