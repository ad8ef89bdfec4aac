// The runner in front of the real engine.
#include "conversion/engine_runner.h"
#include "conversion/job_result.h"
#include "platform/text.h"
#include "profiles/profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Without the DVD input registered, nothing serves the placeholder: the
// engine cannot open its input, says so, and the runner hands its result on.
TEST(EngineRunnerEngine, UnservedPlaceholderIsAFailedRunNotAFault)
{
    testsupport::TempDir dir;
    ProfileRecord profile{};
    copyText(profile.type, "mp4");
    copyText(profile.vcodec, "mpeg4");
    copyText(profile.vbitrate, "768");
    copyText(profile.framerate, "25");
    copyText(profile.size, "176x144");
    copyText(profile.abitrate, "128");
    profile.achannelIndex = 1;
    copyText(profile.samplerate, "44100");
    copyText(profile.volume, "256");

    EngineRunner runner;
    runner.outputPath = dir.file("out.mp4");
    JobResult = kJobFinished;
    testsupport::StderrCapture capture;
    int result = runner.EncodeItem(profile);
    std::string messages = capture.text();
    EXPECT_EQ(result, -1) << messages;
    EXPECT_EQ(JobResult, kJobFinished);
    EXPECT_NE(messages.find("input.avs"), std::string::npos) << messages;
    EXPECT_FALSE(std::filesystem::exists(runner.outputPath));
}

} // namespace
