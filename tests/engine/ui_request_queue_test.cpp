// The worker-to-UI hand-off every toolkit uses: requests run on the UI thread, in order, while
// their thread waits, and a request that runs a loop of its own (a message box) serves others.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/ui_request_queue.h"

namespace {

using namespace std::chrono_literals;

TEST(UiRequestQueue, OnTheUiThreadARequestRunsAtOnce)
{
    CUiRequestQueue queue;
    int nRuns = 0;
    int nWakes = 0;
    queue.Run([&] { ++nRuns; }, [&] { ++nWakes; });
    EXPECT_EQ(nRuns, 1);
    EXPECT_EQ(nWakes, 0);
    EXPECT_FALSE(queue.ServeNext(0ms)) << "nothing was queued";
}

TEST(UiRequestQueue, AWorkerWaitsUntilTheUiThreadHasRunItsRequest)
{
    CUiRequestQueue queue;
    std::promise<void> woken;
    std::atomic<bool> bReturned {false};
    std::thread::id idRanOn;
    std::thread worker([&] {
        queue.Run([&] { idRanOn = std::this_thread::get_id(); }, [&] { woken.set_value(); });
        bReturned = true;
    });
    woken.get_future().wait();
    EXPECT_FALSE(bReturned) << "the request has not been served yet";
    EXPECT_TRUE(queue.ServeNext(30s));
    worker.join();
    EXPECT_TRUE(bReturned);
    EXPECT_EQ(idRanOn, std::this_thread::get_id()) << "the request ran on the UI thread";
}

TEST(UiRequestQueue, RequestsRunInTheOrderTheyCame)
{
    CUiRequestQueue queue;
    std::vector<int> vecOrder;
    std::atomic<int> nQueued {0};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            queue.Run([&vecOrder, i] { vecOrder.push_back(i); }, [&] { ++nQueued; });
    });
    while (vecOrder.size() < 50)
        queue.ServeNext(30s);
    worker.join();
    std::vector<int> vecExpected(50);
    for (int i = 0; i < 50; ++i)
        vecExpected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(vecOrder, vecExpected);
    EXPECT_EQ(nQueued.load(), 50) << "each request woke the UI thread";
}

TEST(UiRequestQueue, ARequestRunningItsOwnLoopServesOthers)
{
    // A box shown for one thread runs a nested loop; another thread's request must get through.
    CUiRequestQueue queue;
    std::promise<void> firstRunning;
    std::atomic<bool> bSecondServed {false};
    std::thread first([&] {
        queue.Run(
            [&] {
                firstRunning.set_value();
                while (!bSecondServed)
                    queue.ServeNext(20ms);  // the nested loop
            },
            {});
    });
    std::thread second([&] {
        firstRunning.get_future().wait();
        queue.Run([&] { bSecondServed = true; }, {});
    });
    EXPECT_TRUE(queue.ServeNext(30s));
    first.join();
    second.join();
    EXPECT_TRUE(bSecondServed);
}

}  // namespace
