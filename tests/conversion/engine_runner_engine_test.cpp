// The runner in front of the real engine.
#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "runner_test_profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Without the DVD input registered, nothing serves the placeholder: the
// engine cannot open its input, says so, and the runner hands its result on.
TEST(EngineRunnerEngine, UnservedPlaceholderIsAFailedRunNotAFault)
{
    testsupport::TempDir dir;
    JobControl control;
    EngineRunner runner(control);
    runner.outputPath = dir.file("out.mp4");
    control.begin();
    testsupport::StderrCapture capture;
    int result = runner.EncodeItem(videoProfile());
    std::string messages = capture.text();
    EXPECT_EQ(result, -1) << messages;
    EXPECT_EQ(control.result(), kJobFinished);
    EXPECT_NE(messages.find("input.avs"), std::string::npos) << messages;
    EXPECT_FALSE(std::filesystem::exists(runner.outputPath));
}

} // namespace
