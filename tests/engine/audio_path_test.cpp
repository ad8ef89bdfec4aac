// The audio path: the volume factor on the samples, and the start of the
// audio aligned with the timestamps (silence in front of late audio, early
// audio trimmed).
#include <gtest/gtest.h>

#include "decode_back.h"
#include "engine/audio.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

TEST(Volume, ScalesRoundsAndSaturates)
{
    struct Case {
        int volume;
        std::vector<int16_t> in, out;
    } cases[] = {
        {256, {-32768, -1, 0, 1, 32767}, {-32768, -1, 0, 1, 32767}},
        {512, {-20000, -3, 3, 16383, 20000}, {-32768, -6, 6, 32766, 32767}},
        {0, {-32768, -1, 1, 32767}, {0, 0, 0, 0}},
        {128, {3, -3, 101}, {2, -1, 51}},
    };
    for (Case& c : cases) {
        apply_volume(c.in.data(), int(c.in.size()), c.volume);
        EXPECT_EQ(c.in, c.out) << "volume " << c.volume;
    }
}

std::string writeTone(const TempDir& dir)
{
    MediaFixture f;
    f.frames = 25; // one second
    f.audio_codec = AV_CODEC_ID_AC3;
    const std::string in = dir.file("in.mpg");
    EXPECT_EQ(writeMediaFixture(in, f), "");
    return in;
}

DecodedAudio transcodeAudio(const TempDir& dir, std::vector<std::string> before_input, const std::string& volume)
{
    const std::string in = writeTone(dir);
    const std::string out = dir.file("out.m4a");
    std::vector<std::string> args = before_input;
    args.insert(args.end(), {"-i", in, "-vn", "-acodec", "aac", "-f", "mp4", "-ab", "64", "-ac", "2", "-ar", "44100",
                             "-vol", volume, out});
    EngineRun run = runEngine(args);
    EXPECT_EQ(run.result, 0) << run.errors;
    return decodeAudio(out);
}

TEST(Volume, ZeroSilencesAndDoubleIsLouder)
{
    TempDir a, b, c;
    const float normal = transcodeAudio(a, {}, "256").peak(0.1, 0.9);
    const float doubled = transcodeAudio(b, {}, "512").peak(0.1, 0.9);
    const float silent = transcodeAudio(c, {}, "0").peak(0, 2);
    EXPECT_NEAR(normal, 0.3, 0.05); // the fixture's tone
    EXPECT_NEAR(doubled, 2 * normal, 0.08);
    EXPECT_LT(silent, 0.001);
}

// -async above 1: the resampler compensates drift after the start; audio
// whose clock does not drift comes through unchanged in length and level.
TEST(AudioSync, DriftCompensationKeepsTheAudio)
{
    TempDir a, b;
    const DecodedAudio plain = transcodeAudio(a, {}, "256");
    const DecodedAudio compensated = transcodeAudio(b, {"-async", "100"}, "256");
    EXPECT_NEAR(compensated.seconds(), plain.seconds(), 0.03);
    EXPECT_NEAR(compensated.peak(0.1, 0.9), plain.peak(0.1, 0.9), 0.03);
}

// -itsoffset moves the input's clock: audio that starts 0.3 s late is
// preceded by silence, audio that starts 0.3 s early loses its first 0.3 s.
TEST(AudioStart, LateAudioGetsSilenceEarlyAudioIsTrimmed)
{
    TempDir late_dir, early_dir, plain_dir;
    const DecodedAudio plain = transcodeAudio(plain_dir, {}, "256");
    const DecodedAudio late = transcodeAudio(late_dir, {"-itsoffset", "0.3"}, "256");
    const DecodedAudio early = transcodeAudio(early_dir, {"-itsoffset", "-0.3"}, "256");
    EXPECT_NEAR(late.seconds(), plain.seconds() + 0.3, 0.06);
    EXPECT_LT(late.peak(0.03, 0.27), 0.01);
    EXPECT_GT(late.peak(0.4, 1.1), 0.25);
    EXPECT_NEAR(early.seconds(), plain.seconds() - 0.3, 0.06);
    EXPECT_GT(early.peak(0.05, 0.6), 0.25);
}

// A gap longer than one piece of silence (2 s of 48 kHz stereo): the whole
// gap is silent and the audio follows it, none of it lands inside the gap.
TEST(AudioStart, LongGapIsSilentUntilTheAudioStarts)
{
    TempDir plain_dir, late_dir;
    const DecodedAudio plain = transcodeAudio(plain_dir, {}, "256");
    const DecodedAudio late = transcodeAudio(late_dir, {"-itsoffset", "2"}, "256");
    EXPECT_NEAR(late.seconds(), plain.seconds() + 2, 0.06);
    EXPECT_LT(late.peak(0.03, 1.97), 0.01);
    EXPECT_GT(late.peak(2.1, 2.9), 0.25);
}

// An AC-3 track with more channels than the output: the decoder downmixes,
// so the tone comes through without a resampler (no format change either).
class Downmix : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Downmix, AC3DecoderGivesTheOutputChannels)
{
    const auto [in_channels, out_channels] = GetParam();
    TempDir dir;
    MediaFixture f;
    f.frames = 25;
    f.audio_codec = AV_CODEC_ID_AC3;
    f.channels = in_channels;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    const std::string out = dir.file("out.m4a");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-vn", "-acodec", "aac", "-f", "mp4", "-ab", "64", "-ac",
                               std::to_string(out_channels), "-ar", "48000", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    EXPECT_EQ(run.errors.find("Changed audio rate"), std::string::npos) << run.errors;
    ProbedFile p = probeMedia(out);
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].channels, out_channels);
    EXPECT_EQ(p.streams[0].sample_rate, 48000);
    EXPECT_NEAR(p.streams[0].duration, 1.0, 0.1);
    EXPECT_GT(decodeAudio(out).peak(0.1, 0.9), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Channels, Downmix, ::testing::Values(std::make_pair(6, 2), std::make_pair(2, 1)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "to" + std::to_string(info.param.second);
                         });

// The decoded rate changes mid-stream (a 48 kHz part, then a 44.1 kHz one):
// the message, a new resampler, and the output goes on at its own rate.
TEST(FormatChange, NewRateGetsANewResampler)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 25;
    ASSERT_EQ(writeMediaFixture(dir.file("a.mpg"), f), "");
    f.sample_rate = 44100;
    f.start_seconds = 1;
    ASSERT_EQ(writeMediaFixture(dir.file("b.mpg"), f), "");
    testsupport::writeFile(dir.file("in.mpg"),
                           testsupport::readFile(dir.file("a.mpg")) + testsupport::readFile(dir.file("b.mpg")));
    const std::string out = dir.file("out.m4a");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-vn", "-acodec", "aac", "-f", "mp4", "-ab", "64", "-ac", "2",
                               "-ar", "48000", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    EXPECT_NE(run.errors.find("\nChanged audio rate : sample_rate:44100  channels:2\n"), std::string::npos)
        << run.errors;
    const DecodedAudio audio = decodeAudio(out);
    EXPECT_EQ(audio.sample_rate, 48000);
    EXPECT_NEAR(audio.seconds(), 2.0, 0.1);
    EXPECT_GT(audio.peak(1.2, 1.9), 0.25);
}

} // namespace
