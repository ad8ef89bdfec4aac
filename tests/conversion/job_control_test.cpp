// JobControl, the one holder of Stop, Pause and the job's result.
#include "conversion/job_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(JobControl, StopReleasesAPausedWorkerAndReachesTheEngine)
{
    JobControl control;
    int engineStops = 0;
    control.setEngineStop([&] { ++engineStops; });
    control.keepEngineStopped(); // a running job leaves the engine alone
    EXPECT_EQ(engineStops, 0);

    control.pause();
    std::atomic<bool> released{false};
    std::thread worker([&] {
        control.waitWhilePaused();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(released);
    control.stop();
    worker.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(control.paused());
    EXPECT_EQ(control.result(), kJobStopped);
    EXPECT_EQ(engineStops, 1);
    control.keepEngineStopped(); // a run that cleared the engine's flag gets it again
    EXPECT_EQ(engineStops, 2);
}

TEST(JobControl, ANewJobRunsAgainButKeepsAPauseAskedBeforeItsStart)
{
    JobControl control;
    control.fail();
    EXPECT_FALSE(control.goingOn());
    control.pause();
    control.begin();
    EXPECT_TRUE(control.goingOn());
    EXPECT_EQ(control.result(), kJobFinished);
    EXPECT_TRUE(control.paused());
}

} // namespace
