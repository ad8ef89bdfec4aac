// A disc whose NAV pack times are damaged: the conversion ends, in both
// thread modes, with the same pictures, instead of writing on until the disk
// is full.
#include "dvd_input_support.h"

#include "engine/ffmpeg.h"
#include "engine/run_log.h"
#include "disc/packs.h"
#include "make_disc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300; // 10 s of NTSC
constexpr size_t kPciData = 45; // the PCI's bytes behind the NAV pack's headers
constexpr size_t kStartTime = 12; // vobu_s_ptm in the PCI
constexpr size_t kEndTime = 16;   // vobu_e_ptm

struct Outcome {
    int result = 0;
    double seconds = 0;
    int frames = 0;
    std::string messages;
};

// The stop of a watchdog that gives up after `limit`, so that a run that
// would never end fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; }))
                  stop.request();
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }
    EngineStopFlag stop;

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

int videoPackets(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ctx, nullptr);
    int frames = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        frames += ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return frames;
}

Outcome convert(const std::string& input, const std::string& output, const char* threads)
{
    std::vector<std::string> args = {"velmora", "-i", input, "-bitexact", "-f", "mp4", "-vcodec", "mpeg4",
                                     "-b", "256", "-r", "29.97", "-s", "160x120", "-acodec", "aac", "-ab",
                                     "64", "-ac", "2", "-ar", "44100", "-threads", threads, output};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome o;
    EngineLog log(false);
    const auto started = std::chrono::steady_clock::now();
    {
        Watchdog watchdog(std::chrono::seconds(30));
        o.result = ffmpeg_run(int(args.size()), argv.data(), {.stop = &watchdog.stop, .log = &log});
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    o.frames = videoPackets(output);
    o.messages = log.engine_text();
    return o;
}

// The sectors of the NAV packs of `vob`.
std::vector<size_t> navPacks(const std::string& vob)
{
    std::vector<size_t> navs;
    for (size_t n = 0; n * kSectorSize < vob.size(); ++n)
        if (packStream(reinterpret_cast<const uint8_t*>(vob.data() + n * kSectorSize)).streamId == 0xBF)
            navs.push_back(n);
    return navs;
}

struct Damage {
    size_t field; // byte of the PCI
    uint32_t value;
};

// Damaged start (vobu_s_ptm) and end (vobu_e_ptm) times of one VOBU in the
// middle of a 10 s title.
TEST(DamagedNavTimes, EndTheRunInBothThreadModesWithTheSamePictures)
{
    discs::TitleSet set{discs::Standard::Ntsc, false, {{discs::AudioCodec::Ac3, 2, 440, "en"}}, {}, {}};
    set.titles = {discs::Title{{{kFrames}}}};
    testsupport::TempDir work;
    ASSERT_EQ(makeDisc(discs::Disc{"long_title", {set}}, work.path()), "");
    const fs::path pristine = work.file("long_title");
    const fs::path vob = fs::path("VIDEO_TS") / "VTS_01_1.VOB";
    const std::string bytes = testsupport::readFile(pristine / vob);
    const std::vector<size_t> navs = navPacks(bytes);
    ASSERT_GT(navs.size(), 20u);

    for (const Damage& damage : {Damage{kStartTime, 0xffffffffu}, Damage{kStartTime, 0x7fffffffu},
                                 Damage{kEndTime, 0x7fffffffu}}) {
        SCOPED_TRACE("PCI byte " + std::to_string(damage.field) + " = " + std::to_string(damage.value));
        const fs::path disc = work.file("damaged");
        fs::remove_all(disc);
        fs::copy(pristine, disc, fs::copy_options::recursive);
        std::string damaged = bytes;
        uint8_t* pci = reinterpret_cast<uint8_t*>(damaged.data() + navs[navs.size() / 2] * kSectorSize + kPciData);
        for (size_t i = 0; i < 4; ++i)
            pci[damage.field + i] = uint8_t(damage.value >> (24 - 8 * i));
        testsupport::writeFile(disc / vob, damaged);

        std::vector<int> frames;
        for (const char* threads : {"1", "0"}) {
            SCOPED_TRACE(std::string("-threads ") + threads);
            DvdInputPlace place;
            place.describe(disc.string() + "/VIDEO_TS/", 0, 0, 0, 0, discs::seconds(set.standard, kFrames));
            const Outcome o = convert(place.placeholder, place.dir.file("out.mp4"), threads);
            EXPECT_EQ(o.result, 0) << o.messages;
            EXPECT_LT(o.seconds, 10.0);
            EXPECT_NEAR(o.frames, kFrames, 1);
            frames.push_back(o.frames);
        }
        EXPECT_EQ(frames[0], frames[1]);
    }
}

} // namespace
