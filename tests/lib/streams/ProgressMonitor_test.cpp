/*
 * Tests ProgressMonitor's arithmetic and reporting. percentOf truncates, and the callback hears a
 * percent only when it grows. The done count is capped at the total, and an abort sticks until
 * setTotal starts over. hold100 defers 100 percent to finish, and counting can be switched off.
 * Heartbeats come after their interval passes without a percent call.
 */
#include "streams/ProgressMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StreamsTestSupport.h"

using streams_test::RecordingCallback;

namespace {

// Whole percents by truncation: 1 of 200 is 0.5 percent and reports 0, and 199 of 200 reports 99.
// A total of zero or below counts as done. The ten-billion cases show that totals past 32 bits
// still scale.
TEST(ProgressMonitor, PercentOfScalesLargeTotalsAndTreatsEmptyTotalAsDone) {
    struct Case {
        int64_t done, total;
        uint32_t percent;
    } cases[] = {
        {5, 0, 100},
        {0, -3, 100},
        {0, 200, 0},
        {1, 200, 0},
        {2, 200, 1},
        {199, 200, 99},
        {200, 200, 100},
        {1500000, 3000000, 50},
        {5000000000LL, 10000000000LL, 50},
        {9999999999LL, 10000000000LL, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressMonitor::percentOf(c.done, c.total), c.percent)
            << c.done << " of " << c.total;
}

TEST(ProgressMonitor, ReportsEachGrowthOnceAndCapsAtTotal) {
    RecordingCallback cb;
    ProgressMonitor m(&cb);
    m.setTotal(1000);
    bool abort = true;
    m.reportBytes(5, abort);  // 0 % → 0 %: no call
    EXPECT_FALSE(abort);
    m.reportBytes(5, abort);  // 1 %
    m.reportBytes(4, abort);  // still 1 %
    // Now 514 of 1000, which is 51 percent.
    m.reportBytes(500, abort);
    m.reportBytes(5000, abort);  // past the total: capped
    EXPECT_EQ(m.done(), 1000);
    // The callback heard three percents, 1, 51 and 100, and nothing for the steps that left the
    // percent unchanged.
    EXPECT_EQ(cb.percents, (std::vector<uint32_t>{1, 51, 100}));
    EXPECT_FALSE(m.isAborted());
}

TEST(ProgressMonitor, AbortIsStickyUntilANewTotal) {
    RecordingCallback cb;
    cb.abortAtPercent = 50;
    ProgressMonitor m(&cb);
    m.setTotal(100);
    bool abort = false;
    m.reportBytes(10, abort);
    EXPECT_FALSE(abort);
    m.reportBytes(40, abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(m.isAborted());
    // Once aborted, a later report whose callback does not ask to abort clears the out flag but
    // leaves isAborted set.
    cb.abortAtPercent = 0;
    m.reportBytes(10, abort);
    EXPECT_FALSE(abort);
    EXPECT_TRUE(m.isAborted());
    // A new total clears both the abort and the done count.
    m.setTotal(100);
    EXPECT_FALSE(m.isAborted());
    EXPECT_EQ(m.done(), 0);
}

TEST(ProgressMonitor, Hold100LeavesTheLastReportToFinish) {
    RecordingCallback cb;
    ProgressMonitor m(&cb);
    m.setHold100(true);
    m.setTotal(10);
    bool abort = false;
    m.reportBytes(5, abort);
    // This step reaches 100 percent, but hold100 keeps it back, as it does for the quiet add and
    // setDone below.
    m.reportBytes(5, abort);
    m.addBytesQuietly(3);
    m.setDone(10, abort);
    EXPECT_EQ(cb.percents, (std::vector<uint32_t>{50}));
    m.finish();
    EXPECT_EQ(cb.percents, (std::vector<uint32_t>{50, 100}));
}

TEST(ProgressMonitor, FinishAddsTheMissingBytes) {
    RecordingCallback cb;
    ProgressMonitor m(&cb);
    m.setTotal(400);
    m.addBytesQuietly(100);
    // Finish raises done to the total. The callback hears 25 for the 100 bytes already counted,
    // then 100.
    m.finish();
    EXPECT_EQ(m.done(), 400);
    EXPECT_EQ(cb.percents, (std::vector<uint32_t>{25, 100}));
}

TEST(ProgressMonitor, SetDoneReturnsThePercentAndRecordsAbort) {
    RecordingCallback cb;
    cb.abortAtPercent = 75;
    ProgressMonitor m(&cb);
    m.setTotal(200);
    bool abort = false;
    EXPECT_EQ(m.setDone(100, abort), 50u);
    EXPECT_FALSE(abort);
    EXPECT_EQ(m.setDone(150, abort), 75u);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(m.isAborted());
    // 1000 is capped at the total of 200, which setDone returns as 100 percent.
    EXPECT_EQ(m.setDone(1000, abort), 100u);
    EXPECT_EQ(m.done(), 200);
}

TEST(ProgressMonitor, CountingOffCountsNothing) {
    RecordingCallback cb;
    ProgressMonitor m(&cb);
    m.setCountingOff(true);
    m.setTotal(10);
    bool abort = false;
    m.reportBytes(10, abort);
    m.addBytesQuietly(10);
    // With counting off, neither reports nor quiet adds move done, and the callback hears no
    // percent.
    EXPECT_EQ(m.done(), 0);
    EXPECT_TRUE(cb.percents.empty());
}

TEST(ProgressMonitor, HeartbeatAfterTheIntervalCanAbort) {
    RecordingCallback cb;
    ProgressMonitor m(&cb);
    m.setTotal(1000000);
    // The 5 ms sleeps below let this interval pass before each later report.
    m.setHeartbeatInterval(1);
    bool abort = false;
    m.reportBytes(10000, abort);  // 1 %: a percent call, which restarts the interval
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The percent is still 1, so there is no percent call, and the elapsed interval yields a
    // heartbeat instead.
    m.reportBytes(1, abort);
    EXPECT_EQ(cb.heartbeats, 1);
    EXPECT_FALSE(abort);

    cb.abortOnHeartbeat = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.reportBytes(1, abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(m.isAborted());

    m.setHeartbeatsOff(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.reportBytes(1, abort);
    // With heartbeats off, the count stays at the two already made.
    EXPECT_EQ(cb.heartbeats, 2);
}

}  // namespace
