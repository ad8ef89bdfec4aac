// MPEG-4 Part 2 without -g puts a key frame about every 10 s, as x264 does
// by itself; a -g that is given still rules, also the library's old 12.
#include "engine_run.h"
#include "media_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyFrameSpacing, Mpeg4KeysEveryTenSecondsUnlessGIsGiven)
{
    testsupport::TempDir dir;
    MediaFixture f;
    f.frame_rate = {30000, 1001};
    f.frames = 320;
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string in = fixtureIn(dir, f);
    struct Row {
        std::vector<std::string> options;
        std::vector<int> keys;
    };
    std::vector<int> every12;
    for (int k = 0; k < 320; k += 12)
        every12.push_back(k);
    const Row rows[] = {
        {{}, {0, 300}},
        {{"-g", "12"}, every12},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"-i", in, "-vcodec", "mpeg4", "-b", "768", "-r", "29.97"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(dir.file("out.mp4"));
        EngineRun run = runEngine(args);
        ASSERT_EQ(run.result, 0) << run.errors;
        ProbedFile probed = probeMedia(dir.file("out.mp4"));
        ASSERT_EQ(probed.streams.size(), 1u);
        EXPECT_EQ(probed.streams[0].packets, 320);
        EXPECT_EQ(probed.streams[0].key_packets, row.keys) << testing::PrintToString(row.options);
    }
}

} // namespace
