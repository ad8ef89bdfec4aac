// The pipelined run (-threads other than 1) against the single loop on the
// same input and vector: the same streams, frame counts and timestamps; a
// stop, -t and -fs end where the single loop ends; a damaged picture mid-stream
// ends no worse; an input whose clock runs away ends both alike, at once on a
// stop or -t, and with a reason where it claims more than it holds.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/ffmpeg.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using testsupport::TempDir;

struct StreamPackets {
    int kind = -1;
    int codec = 0;
    int width = 0, height = 0, sample_rate = 0;
    std::vector<int64_t> pts, dts, sizes;
    bool operator==(const StreamPackets&) const = default;
};

std::vector<StreamPackets> readPackets(const std::string& path)
{
    std::vector<StreamPackets> streams;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return streams;
    avformat_find_stream_info(ic, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        streams.push_back({par->codec_type, par->codec_id, par->width, par->height, par->sample_rate, {}, {}, {}});
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        StreamPackets& s = streams[size_t(pkt->stream_index)];
        s.pts.push_back(pkt->pts);
        s.dts.push_back(pkt->dts);
        s.sizes.push_back(pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return streams;
}

// A DVD-like input: NTSC MPEG-2 with AC-3 stereo.
std::string dvdInput(const TempDir& dir, int frames)
{
    MediaFixture f;
    f.width = 352;
    f.height = 240;
    f.frame_rate = {30000, 1001};
    f.frames = frames;
    f.audio_codec = AV_CODEC_ID_AC3;
    return fixtureIn(dir, f);
}

// The program's video vector; `threads` empty: no -threads, as the program passes for Threads=1.
std::vector<std::string> videoVector(const std::string& in, const std::string& vcodec, const std::string& out,
                                     const std::vector<std::string>& extra, const std::string& threads)
{
    std::vector<std::string> args = {"-i", in, "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", vcodec,
                                     "-b", "768", "-r", "29.97", "-fixaspect", "-s", "320x240", "-acodec", "aac",
                                     "-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!threads.empty())
        args.insert(args.end(), {"-threads", threads});
    args.push_back(out);
    return args;
}

struct Compared {
    EngineRun single, threaded;
    std::vector<StreamPackets> one, many;
};

Compared compare(const TempDir& dir, const std::string& in, const std::string& vcodec,
                 const std::vector<std::string>& extra = {})
{
    Compared c;
    c.single = runEngine(videoVector(in, vcodec, dir.file("one.mp4"), extra, ""));
    c.threaded = runEngine(videoVector(in, vcodec, dir.file("many.mp4"), extra, "4"));
    c.one = readPackets(dir.file("one.mp4"));
    c.many = readPackets(dir.file("many.mp4"));
    return c;
}

std::vector<int64_t> sorted(std::vector<int64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Pipeline, WritesTheSingleLoopsStreamsFramesAndTimestamps)
{
    TempDir dir;
    const std::string in = dvdInput(dir, 75);
    // MPEG-4 encodes single-threaded in both runs: the same bytes.
    Compared mpeg4 = compare(dir, in, "mpeg4");
    EXPECT_EQ(mpeg4.single.result, 0) << mpeg4.single.errors;
    EXPECT_EQ(mpeg4.threaded.result, 0) << mpeg4.threaded.errors;
    ASSERT_EQ(mpeg4.one.size(), 2u);
    EXPECT_GT(mpeg4.one[0].pts.size(), 70u);
    EXPECT_TRUE(mpeg4.one == mpeg4.many);

    // x264's frame threads change its bitstream, not the pictures' times.
    Compared h264 = compare(dir, in, "h264");
    ASSERT_EQ(h264.one.size(), 2u);
    ASSERT_EQ(h264.many.size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(h264.one[s].kind, h264.many[s].kind);
        EXPECT_EQ(h264.one[s].codec, h264.many[s].codec);
        EXPECT_EQ(h264.one[s].width, h264.many[s].width);
        EXPECT_EQ(sorted(h264.one[s].pts), sorted(h264.many[s].pts)) << "stream " << s;
    }
    EXPECT_EQ(h264.one[1], h264.many[1]); // the audio is the same
}

void expectWithinAFrame(const Compared& c)
{
    ASSERT_EQ(c.one.size(), c.many.size());
    for (size_t s = 0; s < c.one.size(); ++s) {
        const auto a = c.one[s].pts.size(), b = c.many[s].pts.size();
        EXPECT_LE(std::max(a, b) - std::min(a, b), 1u) << "stream " << s << ": " << a << " vs " << b;
    }
}

TEST(Pipeline, RecordingTimeAndSizeLimitEndWhereTheSingleLoopEnds)
{
    TempDir dir;
    const std::string in = dvdInput(dir, 150);
    for (const std::vector<std::string>& limit : {std::vector<std::string>{"-t", "2"}, {"-fs", "60"}}) {
        SCOPED_TRACE(limit[0]);
        for (const char* vcodec : {"mpeg4", "h264"}) {
            SCOPED_TRACE(vcodec);
            const Compared c = compare(dir, in, vcodec, limit);
            ASSERT_EQ(c.one.size(), 2u);
            EXPECT_LT(c.one[0].pts.size(), 140u); // the limit ended the run
            if (limit[0] == "-t" || std::string(vcodec) == "mpeg4")
                expectWithinAFrame(c);
        }
    }
}

int g_reports = 0;
int g_reports_after_stop = 0;
bool g_reports_elsewhere = false; // a report came on another thread than the run's
EngineStopFlag g_stop;

// Stops at the first report with two seconds of pictures.
void stopAtFirstReport(const ProgressReport* report, void* caller)
{
    g_reports_elsewhere |= std::this_thread::get_id() != *static_cast<std::thread::id*>(caller);
    if (g_reports > 0)
        ++g_reports_after_stop;
    else if (report->frame_count >= 60)
        ++g_reports, g_stop.request();
}

TEST(Pipeline, StopEndsTheRunAtTheNextReportWithAValidFile)
{
    TempDir dir;
    const std::string in = dvdInput(dir, 600);
    const std::string out = dir.file("stopped.mp4");
    std::thread::id caller = std::this_thread::get_id();
    // Slow enough for a periodic report: H.264 at 640x360.
    std::vector<std::string> args = videoVector(in, "h264", out, {}, "4");
    *std::find(args.begin(), args.end(), "320x240") = "640x360";
    const EngineRun run = runEngine(args, {.stop = &g_stop, .progress = stopAtFirstReport, .progress_user = &caller});
    EXPECT_EQ(run.result, -2) << run.errors;
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(g_reports_after_stop, 1); // the final report only
    EXPECT_FALSE(g_reports_elsewhere);
    const std::vector<StreamPackets> streams = readPackets(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_GT(streams[0].pts.size(), 0u);
    EXPECT_LT(streams[0].pts.size(), 590u);
}

TEST(Pipeline, ADamagedPictureEndsNoWorseThanTheSingleLoop)
{
    TempDir dir;
    const std::string in = dvdInput(dir, 75);
    std::string bytes = testsupport::readFile(in);
    // Garbage over the middle of the file: a few pictures' data.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 6000; ++i)
        bytes[i] = char(i * 7);
    testsupport::writeFile(in, bytes);
    const Compared c = compare(dir, in, "mpeg4");
    EXPECT_EQ(c.single.result, 0);
    EXPECT_EQ(c.threaded.result, 0);
    const auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("Error while decoding"); at != std::string::npos;
             at = text.find("Error while decoding", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(c.single.errors), count(c.threaded.errors));
    EXPECT_TRUE(c.one == c.many);
}

// The encoder settings x264 writes into its stream: "threads=1 ...".
std::string x264Threads(const std::string& path)
{
    const std::string bytes = testsupport::readFile(path);
    const size_t at = bytes.find(" threads=");
    return at == std::string::npos ? "" : bytes.substr(at + 1, bytes.find(' ', at + 1) - at - 1);
}

// A run limited to one processor (taskset, a container's share) gains
// nothing from threads: the automatic count is then the single loop's one.
TEST(Pipeline, OnOneProcessorTheAutomaticRunIsTheSingleLoop)
{
    TempDir dir;
    const std::string in = dvdInput(dir, 30);
    int automatic = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        automatic = engine_automatic_threads();
        EXPECT_EQ(runEngine(videoVector(in, "h264", dir.file("automatic.mp4"), {}, "0")).result, 0);
    });
    pinned.join();
    EXPECT_EQ(automatic, 1);
    EXPECT_EQ(x264Threads(dir.file("automatic.mp4")), "threads=1");
    EXPECT_EQ(runEngine(videoVector(in, "h264", dir.file("many.mp4"), {}, "0")).result, 0);
    EXPECT_NE(x264Threads(dir.file("many.mp4")), "threads=1") << "this machine has one processor";
}

// Video alone, whose clock leaps `leap_frames` more at each picture after
// the first (a jump below the loop's discontinuity), `repeats` times over with
// the clock from its start again each time.
std::string leapingInput(const TempDir& dir, int frames, int leap_frames, int repeats)
{
    MediaFixture f;
    f.frames = frames;
    f.audio_codec = AV_CODEC_ID_NONE;
    f.leaps = frames - 1;
    f.leap_frames = leap_frames;
    f.repeats = repeats;
    return fixtureIn(dir, f, "leaping.mpg");
}

using Clock = std::chrono::steady_clock;

struct StopTimer {
    EngineStopFlag stop;
    Clock::time_point requested;
};

void stopAtFirstPictures(const ProgressReport* report, void* timer)
{
    auto* t = static_cast<StopTimer*>(timer);
    if (report->frame_count > 0 && !t->stop.stop_requested()) {
        t->requested = Clock::now();
        t->stop.request();
    }
}

TEST(RunawayClock, StopAndRecordingTimeEndEitherLoopAtOnce)
{
    TempDir dir;
    // Each picture asks for 288 copies at 29.97.
    const std::string in = leapingInput(dir, 30, 240, 1);
    for (const char* threads : {"", "4"}) {
        SCOPED_TRACE(*threads ? "pipelined" : "single loop");
        std::vector<std::string> args = videoVector(in, "h264", dir.file("stopped.mp4"), {}, threads);
        *std::find(args.begin(), args.end(), "320x240") = "640x360";
        StopTimer timer;
        const EngineRun run = runEngine(args, {.stop = &timer.stop, .progress = stopAtFirstPictures,
                                               .progress_user = &timer});
        const double after = std::chrono::duration<double>(Clock::now() - timer.requested).count();
        EXPECT_EQ(run.result, -2) << run.errors;
        EXPECT_LT(after, 1.0);
        EXPECT_GT(readPackets(dir.file("stopped.mp4")).at(0).pts.size(), 0u);

        const auto started = Clock::now();
        const EngineRun limited = runEngine(videoVector(in, "mpeg4", dir.file("two.mp4"), {"-t", "2"}, threads));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 1.0);
        EXPECT_EQ(limited.result, 0) << limited.errors;
        EXPECT_EQ(readPackets(dir.file("two.mp4")).at(0).pts.size(), 60u);
    }
}

TEST(RunawayClock, MorePicturesThanTheInputHoldsFailTheRunInBothLoopsAlike)
{
    TempDir dir;
    // Timestamps that span 40 s, four times over: the loop follows each jump
    // back as a discontinuity, so they would make far more pictures.
    const Compared c = compare(dir, leapingInput(dir, 11, 100, 4), "mpeg4", {"-s", "160x120"});
    EXPECT_EQ(c.single.result, -3) << c.single.errors;
    EXPECT_EQ(c.threaded.result, -3) << c.threaded.errors;
    // Twice the input's 36.4 s and 10 s more, at 29.97.
    const std::string reason =
        "Output stream #0.0: more pictures than its input can hold (2482); the input's timestamps are damaged\n";
    EXPECT_NE(c.single.errors.find(reason), std::string::npos) << c.single.errors;
    EXPECT_NE(c.threaded.errors.find(reason), std::string::npos) << c.threaded.errors;
    ASSERT_EQ(c.one.size(), 1u);
    EXPECT_EQ(c.one[0].pts.size(), 2482u);
    EXPECT_TRUE(c.one == c.many);
}

} // namespace
