// How a run is steered and ended: the stream mapping and its failures, a
// stop requested before the first packet, the size limit, and a setup that
// fails when the encoder refuses its parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>

#include "engine/ffmpeg.h"
#include "engine/input_opener.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using testsupport::TempDir;

// As this returns a string, a failed write is recorded with EXPECT and the caller goes on with the
// path.
std::string smallInput(const TempDir& dir, int frames = 5)
{
    MediaFixture f;
    f.frames = frames;
    const std::string in = dir.file("in.mpg");
    EXPECT_EQ(writeMediaFixture(in, f), "");
    return in;
}

// One command line and its outcome. The text need only occur somewhere in the error output, so a
// case can quote just the lines it is about.
struct MappingCase {
    const char* name;
    std::vector<std::string> options; // between the input and the output name
    std::vector<std::string> after;   // after the output name
    int result;
    const char* text; // expected on standard error
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of MappingCase.
// It makes a failure show the case's name instead of its raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(StreamMapping, ListsOrRefusesTheConnections)
{
    const MappingCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"-i", smallInput(dir)};
    // Order matters: options before the output name shape that output, while -newaudio in the
    // after list adds a stream to the output already named.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.file("out.mp4"));
    args.insert(args.end(), c.after.begin(), c.after.end());
    EngineRun run = runEngine(args);
    EXPECT_EQ(run.result, c.result);
    EXPECT_NE(run.errors.find(c.text), std::string::npos) << run.errors;
}

// The first -map feeds output stream #0.0, the second #0.1. TypeMismatch swaps them, so the video
// output would get audio stream 0:1. CountMismatch gives one map for two output streams. In
// "0:0:1:0" the last two numbers name the sync stream, here in a second input that doesn't exist.
// The lambda turns each name into part of the test's name, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamMapping,
    ::testing::Values(
        MappingCase{"Listed", {"-vcodec", "mpeg4", "-acodec", "aac"}, {}, 0,
                    "Stream mapping:\n  Stream #0.0 -> #0.0\n  Stream #0.1 -> #0.1\n"},
        MappingCase{"TwoOutputsShareASource", {"-vcodec", "mpeg4", "-acodec", "aac"}, {"-acodec", "aac", "-newaudio"},
                    0, "  Stream #0.1 -> #0.1\n  Stream #0.1 -> #0.2\n"},
        MappingCase{"TypeMismatch", {"-map", "0:1", "-map", "0:0"}, {}, -3, "Codec type mismatch for mapping #0.1 -> #0.0\n"},
        MappingCase{"CountMismatch", {"-map", "0:0"}, {}, -3, "Number of stream maps must match number of output streams\n"},
        MappingCase{"NoInputStream", {"-map", "0:0", "-map", "0:7"}, {}, -3, "Could not find input stream #0.7\n"},
        MappingCase{"NoSyncStream", {"-map", "0:0:1:0", "-map", "0:1"}, {}, -3, "Could not find sync stream #1.0\n"},
        MappingCase{"EncoderRefuses", {"-vcodec", "mpeg4", "-r", "100000"}, {}, -3,
                    "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as "
                    "bit_rate, rate, width or height\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamMapping, EncoderThatRefusesLeavesAnEmptyFile)
{
    TempDir dir;
    const std::string out = dir.file("out.mp4");
    // MPEG-4 can't store a time base finer than 1/65535, so the encoder refuses 100000 pictures
    // per second.
    EngineRun run = runEngine({"-i", smallInput(dir), "-vcodec", "mpeg4", "-r", "100000", out});
    EXPECT_EQ(run.result, -3);
    // file_size throws when the file is missing, so this also shows that the output was created,
    // though nothing was written to it.
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

// An input opener that raises the stop while the input opens, that is after
// the run has started and before the first packet.
EngineStopFlag g_stop;
// Returns 0 for a name that isn't the one in user, leaving ctx untouched; 1 once the input is
// open; or the negative libavformat error.
int openAndStop(const char* name, AVFormatContext** ctx, void* user)
{
    if (strcmp(name, static_cast<const std::string*>(user)->c_str()) != 0)
        return 0;
    // The stop is raised before the open, yet the open still goes through: the run must have its
    // streams to write a header and trailer.
    g_stop.request();
    const int rc = avformat_open_input(ctx, name, nullptr, nullptr);
    return rc < 0 ? rc : 1;
}
void closeInput(AVFormatContext** ctx, void*)
{
    avformat_close_input(ctx);
}

// A file-wide count, because the callback is a plain function and ignores its user pointer. Only
// the Stop test uses it.
int callbacks = 0;
void countCallback(const ProgressReport*, void*)
{
    ++callbacks;
}

TEST(Stop, BeforeTheFirstPacketStillWritesAWholeFile)
{
    TempDir dir;
    const std::string in = smallInput(dir);
    // The user field is a plain void pointer, so the const is cast away; openAndStop only reads
    // the string. Both the string and the opener must live until the opener is unregistered.
    const EngineInputOpener opener{openAndStop, closeInput, const_cast<std::string*>(&in)};
    engine_register_input_opener(&opener);
    const std::string out = dir.file("out.mp4");
    EngineRun run =
        runEngine({"-i", in, "-vcodec", "mpeg4", "-acodec", "aac", out}, {.stop = &g_stop, .progress = countCallback});
    // Done before any check, since the registered address is that of a local.
    engine_unregister_input_opener(&opener);
    EXPECT_EQ(run.result, -2);
    EXPECT_NE(run.errors.find("Received signal 1: terminating.\n"), std::string::npos);
    // Even a run stopped before its first packet makes one report.
    EXPECT_EQ(callbacks, 1);
    ProbedFile p = probeMedia(out);
    EXPECT_TRUE(p.opened) << "the trailer makes the file readable";
    EXPECT_EQ(p.format, "mov,mp4,m4a,3gp,3g2,mj2");
    // The streams are declared in the file but hold no packets.
    for (const ProbedStream& s : p.streams)
        EXPECT_EQ(s.packets, 0);
}

// Serves a file through its own byte stream that fails with an I/O error
// after `good` bytes, as a disc with an unreadable sector does.
struct FailingSource {
    std::string name;
    FILE* file = nullptr;
    // good is the number of bytes served before the error; pos counts the bytes served so far and
    // never passes good.
    long good = 0, pos = 0;
    AVIOContext* pb = nullptr;
};
// Follows the libavformat read contract: a byte count, or a negative code for an error or the end.
// With good at 10000 and 4096 asked each time, it serves 4096, 4096 and 1808 bytes, then returns
// EIO.
int readUntilFailure(void* opaque, uint8_t* buf, int size)
{
    auto* s = static_cast<FailingSource*>(opaque);
    if (s->pos >= s->good)
        return AVERROR(EIO);
    const size_t n = fread(buf, 1, size_t(std::min<long>(size, s->good - s->pos)), s->file);
    s->pos += long(n);
    // An empty read is reported as AVERROR_EOF, since 0 isn't a valid end marker for this
    // callback.
    return n ? int(n) : AVERROR_EOF;
}
// Uses the same return values as openAndStop: 0 for another name, 1 when open, negative on
// failure.
int openFailing(const char* name, AVFormatContext** ctx, void* user)
{
    auto* s = static_cast<FailingSource*>(user);
    if (s->name != name)
        return 0;
    s->file = fopen(name, "rb");
    // The buffer comes from av_malloc because libavformat may free or replace it. The last null
    // means no seeking, so pos only moves forward. As pb is set before the open, libavformat reads
    // through it instead of opening the name itself, and the custom I/O flag leaves pb for
    // closeFailing to free.
    s->pb = avio_alloc_context(static_cast<uint8_t*>(av_malloc(4096)), 4096, 0, s, readUntilFailure, nullptr, nullptr);
    *ctx = avformat_alloc_context();
    (*ctx)->pb = s->pb;
    (*ctx)->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int rc = avformat_open_input(ctx, name, nullptr, nullptr);
    return rc < 0 ? rc : 1;
}
// The order matters: the format context goes first because it still refers to pb. The buffer is
// freed through pb, as it may no longer be the one allocated at the open, and before pb itself,
// which doesn't free it. The file goes last.
void closeFailing(AVFormatContext** ctx, void* user)
{
    auto* s = static_cast<FailingSource*>(user);
    avformat_close_input(ctx);
    av_freep(&s->pb->buffer);
    avio_context_free(&s->pb);
    fclose(s->file);
}

TEST(ReadError, FailsTheRunInsteadOfEndingIt)
{
    TempDir dir;
    FailingSource source;
    source.name = smallInput(dir, 25);
    // Half the file, so that the error falls in the middle of the data and some of it has already
    // been read.
    source.good = long(std::filesystem::file_size(source.name) / 2);
    const EngineInputOpener opener{openFailing, closeFailing, &source};
    engine_register_input_opener(&opener);
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine({"-i", source.name, "-vcodec", "mpeg4", "-acodec", "aac", out});
    engine_unregister_input_opener(&opener);
    // A plain end of file would give 0; the read error must give -3 and still leave a finished
    // output.
    EXPECT_EQ(run.result, -3);
    EXPECT_NE(run.errors.find("Error while reading input file #0\n"), std::string::npos) << run.errors;
    EXPECT_TRUE(probeMedia(out).opened) << "what was read is still a whole file";
}

// Two program streams back to back, the first stamped from 20 s, the second
// from 0 s: the input's clock jumps back 20 s and the engine shifts the
// rest so the output runs on without a gap or an overlap.
TEST(Discontinuity, BackwardJumpIsBridged)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 25;
    f.start_seconds = 20;
    ASSERT_EQ(writeMediaFixture(dir.file("a.mpg"), f), "");
    f.start_seconds = 0;
    ASSERT_EQ(writeMediaFixture(dir.file("b.mpg"), f), "");
    testsupport::writeFile(dir.file("in.mpg"),
                           testsupport::readFile(dir.file("a.mpg")) + testsupport::readFile(dir.file("b.mpg")));
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-v", "3", "-vcodec", "mpeg4", "-acodec", "aac", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    // The offsets are in microseconds: a minus, a 2 and seven more digits means a jump back of 20
    // to just under 30 s.
    EXPECT_TRUE(std::regex_search(run.errors, std::regex("timestamp discontinuity -2[0-9]{7}, new offset= -?[0-9]+\n")))
        << run.errors;
    ProbedFile p = probeMedia(out);
    ASSERT_EQ(p.streams.size(), 2u);
    // 25 pictures from each part make 50, which is 2 s at 25 per second. An unbridged jump would
    // show in the durations below.
    EXPECT_NEAR(p.streams[0].packets, 50, 2);
    EXPECT_NEAR(p.streams[0].duration, 2.0, 0.1);
    EXPECT_NEAR(p.streams[1].duration, 2.0, 0.15);
}

TEST(RateEmulation, ReadsAtTheInputsOwnPace)
{
    TempDir dir;
    const std::string in = smallInput(dir, 20); // 0.8 s
    const auto start = std::chrono::steady_clock::now();
    EngineRun run = runEngine({"-re", "-i", in, "-vcodec", "mpeg4", "-acodec", "aac", dir.file("out.mp4")});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.result, 0) << run.errors;
    // Only a lower bound, as encoding can only add time. The last of the 20 pictures is due at
    // 0.76 s, so 0.65 leaves some slack, while a run without pacing could end far sooner.
    EXPECT_GT(seconds, 0.65);
}

// Two passes: the first leaves "<prefix>-0.log" (the H.264 encoder writes
// its own), the second reads it back and makes the file.
class TwoPass : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoPass, FirstPassLogFeedsTheSecond)
{
    TempDir dir;
    const std::string in = smallInput(dir, 10), prefix = dir.file("stats");
    // The passes must run in this order with the same prefix, since the log is their only link;
    // each writes its own mp4.
    for (const char* pass : {"1", "2"}) {
        EngineRun run = runEngine({"-i", in, "-an", "-vcodec", GetParam(), "-b", "300", "-pass", pass, "-passlogfile",
                                   prefix, "-y", dir.file(std::string("pass") + pass + ".mp4")});
        ASSERT_EQ(run.result, 0) << run.errors;
        ASSERT_TRUE(std::filesystem::exists(prefix + "-0.log")) << "after pass " << pass;
        EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 0u);
    }
    // The second pass must keep all ten pictures of the input.
    EXPECT_EQ(probeMedia(dir.file("pass2.mp4")).streams.at(0).packets, 10);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoPass, ::testing::Values("mpeg4", "h264"),
                         [](const auto& info) { return std::string(info.param); });

// A negative expectation means that the case doesn't check that value, so each case tests only
// what its limit fixes.
struct LimitCase {
    const char* name;
    std::vector<std::string> options;
    int video_packets;     // exact, or -1
    double video_duration; // about, or -1
};
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Limits : public ::testing::TestWithParam<LimitCase> {};

// One second of 23.976 video (every fourth picture is written twice at 29.97).
TEST_P(Limits, EndTheLoopWhereAsked)
{
    const LimitCase& c = GetParam();
    TempDir dir;
    MediaFixture f;
    f.frame_rate = {24000, 1001};
    f.frames = 24;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    std::vector<std::string> args = {"-i", dir.file("in.mpg"), "-vcodec", "mpeg4", "-r", "29.97", "-acodec", "aac"};
    // The case's options must come before the output name to apply to it.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.file("out.mp4"));
    EngineRun run = runEngine(args);
    ASSERT_EQ(run.result, 0) << run.errors;
    // at(0) throws when the output has no stream, so the test fails there instead of reading out
    // of bounds.
    const ProbedStream video = probeMedia(dir.file("out.mp4")).streams.at(0);
    if (c.video_packets >= 0) {
        EXPECT_EQ(video.packets, c.video_packets);
    }
    if (c.video_duration >= 0) {
        EXPECT_NEAR(video.duration, c.video_duration, 0.1);
    }
}

// Without a limit, 24 pictures at 23.976 become about 30 at 29.97, still 1 s. Seven frames is an
// exact count, so its duration is left unchecked. Stopping at 0.4 s gives about 12 pictures, so
// there the duration is checked instead.
INSTANTIATE_TEST_SUITE_P(Cases, Limits,
                         ::testing::Values(LimitCase{"None", {}, -1, 1.0},
                                           LimitCase{"VideoFrames", {"-vframes", "7"}, 7, -1},
                                           LimitCase{"RecordingTime", {"-an", "-t", "0.4"}, -1, 0.4}),
                         [](const auto& info) { return std::string(info.param.name); });

// -shortest: the run ends with the first input that ends (here the one
// with half a second of audio), not with the longest.
TEST(Shortest, EndsWithTheFirstInputThatEnds)
{
    TempDir dir;
    MediaFixture video, audio;
    video.audio_codec = AV_CODEC_ID_NONE;
    video.frames = 25;
    // No pictures and half a second of sound, against one second of video in the other input. The
    // video must therefore be cut to about half its length.
    audio.frames = 0;
    audio.audio_seconds = 0.5;
    ASSERT_EQ(writeMediaFixture(dir.file("v.mpg"), video), "");
    ASSERT_EQ(writeMediaFixture(dir.file("a.mpg"), audio), "");
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine({"-i", dir.file("v.mpg"), "-i", dir.file("a.mpg"), "-shortest", "-vcodec", "mpeg4",
                               "-acodec", "aac", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    ProbedFile p = probeMedia(out);
    ASSERT_EQ(p.streams.size(), 2u);
    EXPECT_NEAR(p.streams[0].duration, 0.5, 0.15);
}

TEST(SizeLimit, EndsTheLoopJustAboveTheLimit)
{
    TempDir dir;
    MediaFixture f;
    f.width = 352;
    f.height = 288;
    f.frames = 75;
    f.audio_codec = AV_CODEC_ID_NONE;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    const std::string whole = dir.file("whole.mp4"), limited = dir.file("limited.mp4");
    // Both runs share these options, so that -fs is the only difference between the two files.
    const std::vector<std::string> common = {"-i", dir.file("in.mpg"), "-vcodec", "mpeg4", "-b", "3000"};
    std::vector<std::string> a = common, b = common;
    a.push_back(whole);
    b.insert(b.end(), {"-fs", "40", limited});
    ASSERT_EQ(runEngine(a).result, 0);
    ASSERT_EQ(runEngine(b).result, 0);
    const auto size = std::filesystem::file_size(limited);
    // The limit is in kB: 40 means 40960 bytes. The loop ends only once the size has passed it,
    // and the trailer comes on top, so the file may be up to 40000 bytes larger.
    EXPECT_GT(size, 40u * 1024);
    EXPECT_LT(size, 40u * 1024 + 40000);
    // Shows that the limit cut the run short, and not that the whole video happens to be this
    // small.
    EXPECT_LT(size * 2, std::filesystem::file_size(whole));
    EXPECT_TRUE(probeMedia(limited).opened);
}

} // namespace
