// Real transcodes of small inputs through the program's own argument vectors:
// what comes out probes as the requested container, codecs, size, rate and
// channels, lasts about as long as the input, and carries the tags that
// mediainfo (a third-party reader) shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "engine_run.h"
#include "disc_presets.h"
#include "media_fixture.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

// The size, rate, sample rate and channel count set here are the values
// MakesMp4WithRequestedStreams checks in the output, so the two must change together. The output
// path stays last, after the options that apply to it.
std::vector<std::string> videoVector(const std::string& in, const std::string& vcodec, const std::string& out)
{
    return {"-i", in, "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", vcodec, "-b", "768", "-r", "29.97",
            "-fixaspect", "-s", "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256",
            out};
}

// The command goes through the shell: `inform` sits in double quotes and `path` in single quotes,
// so the path must hold no single quote and `inform` nothing the shell expands, such as a dollar
// sign.
std::string mediainfo(const std::string& path, const std::string& inform)
{
    const std::string cmd = "mediainfo --Inform=\"" + inform + "\" '" + path + "'";
    // pclose as the deleter also waits for the child. When popen fails the pointer is null, the
    // deleter is not called, and the result is an empty string that fails the caller's comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 256> buf;
    while (pipe && fgets(buf.data(), int(buf.size()), pipe.get()))
        text += buf.data();
    // The tool ends its output with a line break, which would spoil the exact comparisons in the
    // tests.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

struct VideoCase {
    const char* vcodec;
    AVCodecID codec;
    // What mediainfo calls the codec, so the result is confirmed by a second reader besides the
    // libav probe.
    const char* mediainfo_format;
};
// googletest finds this by argument lookup and prints the codec name instead of the raw bytes of
// the struct.
void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.vcodec;
}

class VideoVector : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoVector, MakesMp4WithRequestedStreams)
{
    TempDir dir;
    // The fixture writer returns its error text, so an empty string means success and anything
    // else shows up in the failure message.
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), presets::ntscStandard()), "");
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine(videoVector(dir.file("in.mpg"), GetParam().vcodec, out));
    ASSERT_EQ(run.result, 0) << run.errors;
    ProbedFile p = probeMedia(out);
    ASSERT_TRUE(p.opened);
    // libavformat has one demuxer for this whole family, and this is its name, so the check proves
    // the family and not MP4 in particular.
    EXPECT_EQ(p.format, "mov,mp4,m4a,3gp,3g2,mj2");
    ASSERT_EQ(p.streams.size(), 2u);
    const ProbedStream& v = p.streams[0];
    const ProbedStream& a = p.streams[1];
    EXPECT_EQ(v.codec, GetParam().codec);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_NEAR(av_q2d(v.frame_rate), 29.97, 0.01);
    // 30 pictures at 30000/1001 per second last 1.001 s, which is why the durations are compared
    // with 1.0.
    EXPECT_EQ(v.packets, 30);
    EXPECT_NEAR(v.duration, 1.0, 0.05);
    EXPECT_EQ(a.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(a.sample_rate, 44100);
    EXPECT_EQ(a.channels, 2);
    // Wider than for video because AAC is cut into whole frames: 1024 samples at 44100 Hz are
    // about 23 ms.
    EXPECT_NEAR(a.duration, 1.0, 0.1);
    EXPECT_EQ(mediainfo(out, "Video;%Format%|%Width%x%Height%|%FrameRate%"),
              std::string(GetParam().mediainfo_format) + "|320x240|29.970");
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoVector,
                         ::testing::Values(VideoCase{"mpeg4", AV_CODEC_ID_MPEG4, "MPEG-4 Visual"},
                                           VideoCase{"h264", AV_CODEC_ID_H264, "AVC"}),
                         [](const auto& info) { return std::string(info.param.vcodec); });

struct AudioCase {
    const char* acodec;
    const char* file;
    AVCodecID codec;
    const char* mediainfo_format;
    bool program_format = true; // one the program writes: its tags are checked
};

void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.file;
}

class AudioVector : public ::testing::TestWithParam<AudioCase> {};

// Also a PCM encoder (no frame size: each decoded piece in one call).
TEST_P(AudioVector, MakesTaggedAudioOnlyFile)
{
    const AudioCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), presets::ntscStandard()), "");
    const std::string out = dir.file(c.file);
    std::vector<std::string> args = {"-i", dir.file("in.mpg"), "-title", "Song", "-author", "Band", "-comment",
                                     "Notes", "-copyright", "Owner", "-vn", "-acodec", c.acodec};
    // This case forces the container; the others pass no -f, so only the output name can tell
    // which one to use.
    if (std::string(c.acodec) == "aac")
        args.insert(args.end(), {"-f", "mp4"});
    args.insert(args.end(), {"-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256", out});
    EngineRun run = runEngine(args);
    ASSERT_EQ(run.result, 0) << run.errors;
    ProbedFile p = probeMedia(out);
    ASSERT_TRUE(p.opened);
    // -vn leaves the video out, so the audio stream must be the only one, at index 0.
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].codec, c.codec);
    EXPECT_EQ(p.streams[0].sample_rate, 44100);
    EXPECT_EQ(p.streams[0].channels, 2);
    EXPECT_NEAR(p.streams[0].duration, 1.0, 0.15);
    EXPECT_EQ(mediainfo(out, "Audio;%Format%"), c.mediainfo_format);
    if (c.program_format) {
        EXPECT_EQ(mediainfo(out, "General;%Title%|%Performer%"), "Song|Band");
    }
}

// Test names may not contain a dot, so `file + 2` skips the leading "a." and "a.mp3" becomes
// "mp3".
INSTANTIATE_TEST_SUITE_P(Formats, AudioVector,
                         ::testing::Values(AudioCase{"mp3", "a.mp3", AV_CODEC_ID_MP3, "MPEG Audio"},
                                           AudioCase{"m4a", "a.m4a", AV_CODEC_ID_AAC, "AAC"},
                                           AudioCase{"aac", "a.aac", AV_CODEC_ID_AAC, "AAC"},
                                           AudioCase{"wmav2", "a.wma", AV_CODEC_ID_WMAV2, "WMA"},
                                           AudioCase{"pcm_s16le", "a.wav", AV_CODEC_ID_PCM_S16LE, "PCM", false}),
                         [](const auto& info) { return std::string(info.param.file + 2); });

TEST(StreamCopy, KeepsEveryPacketAndItsTiming)
{
    TempDir dir;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), presets::ntscStandard()), "");
    const std::string out = dir.file("copy.mkv");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-vcodec", "copy", "-acodec", "copy", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    // The input is probed too, so the expected values come from the real source and not from
    // constants.
    const ProbedFile in = probeMedia(dir.file("in.mpg")), copy = probeMedia(out);
    ASSERT_EQ(copy.streams.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.streams[i].codec, in.streams[i].codec);
        EXPECT_EQ(copy.streams[i].packets, in.streams[i].packets);
        EXPECT_NEAR(copy.streams[i].duration, in.streams[i].duration, 0.05);
    }
    // No size was requested, and copied pictures keep the width of the source.
    EXPECT_EQ(copy.streams[0].width, 720);
}

} // namespace
