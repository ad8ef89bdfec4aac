/*
 * Times one generated DVD title converted in three ways, then measures what cutting it into pieces
 * does to pictures, bit rate and sound. compare_segments drives it all: it authors the disc, plans
 * the cuts in its own process and forks a child for each conversion, so a child hands back nothing
 * but its cost and the file it wrote. Those files are decoded afterwards, with the disc as
 * reference for the pictures and the one-run file for bit rate and sound. The cuts planned here
 * must match the job's own, so both use the same thread count and minimum piece length.
 */
#include "segments_bench.h"

#include "conversion/segments.h"
#include "disc/dvd_hand_off.h"
#include "disc/dvd_layout.h"
#include "discs.h"
#include "engine/input_opener.h"
#include "formats/dvd/dvd_input.h"
#include "joined_media.h"
#include "measure.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace {

constexpr int kMinutes = 10;
// At 29.97 pictures a second 1800 frames last 60.06 s, so the ten chapters run 600.6 s, slightly
// more than kMinutes says.
constexpr int kChapterFrames = 1800; // a minute of NTSC
constexpr int kPictureStep = 6;      // PSNR of every sixth picture
// Authored into the disc and used again by print_seams as the frequency to look for, so both must
// stay the same. Keep it whole: the disc takes it as an int.
constexpr double kToneHz = 440;

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

// One title of ten one-minute chapters, authored as one stream with closed
// GOPs, as pressed discs are.
std::string long_disc(const fs::path& dir)
{
    discs::Title title;
    title.chapters.assign(kMinutes, {kChapterFrames});
    const discs::Disc disc{"segments_bench",
                           {{discs::Standard::Ntsc, false, {{discs::AudioCodec::Ac3, 2, int(kToneHz), "en"}}, {},
                             {title}, true, false}}};
    // A disc already in the folder is reused by its name alone. After a change to the length, the
    // chapters or the tone, delete the old folder or the benchmark goes on measuring the old
    // title.
    const std::string folder = bench::authoredDisc(disc, dir);
    if (folder.empty())
        exit(1);
    return folder;
}

struct Contender {
    const char* name;
    int threads;           // 0: automatic
    double minPieceSeconds; // a huge one: no pieces
};

// compare_segments relies on this order for its ratios (best[0], best[1], best[2]) and on the
// names "one run" and "pieces" as output folders. 1e9 seconds is far longer than the title, which
// rules out a cut.
const Contender kContenders[] = {
    {"single loop", 1, 1e9},
    {"one run", 0, 1e9},
    {"pieces", 0, 30},
};

// Each must equal a name in profiles.xml to the letter, as convert and seams_of compare whole
// strings. The "M4A" prefix also tells compare_segments to leave out the picture measurements.
const char* const kProfiles[] = {"Zune MPEG-4 320x240", "Zune H.264 320x240", "M4A 128 kbit/s"};

// The job of the title's one row, as velmora-cli would run it.
int convert(const std::string& disc, const std::string& profile, const Contender& c, const fs::path& out,
            const fs::path& config)
{
    // Runs in the forked child, so the environment, the registered input and the session vanish
    // with it and each conversion starts from the same state.
    setenv("VELMORA_CONFIG_DIR", config.c_str(), 1);
    dvd_input_register();
    Session session;
    if (!loadProfiles(session.profiles, VELMORA_SOURCE_DIR "/resources/profiles.xml"))
        return 1;
    NullTracks tracks;
    if (!OpenDVDFolder(session, disc, tracks))
        return 1;
    for (int i = 0; i < session.profiles.count; ++i)
        if (profile == session.profiles.records[i].name)
            profileChanged(session, i);
    // Clears whatever opening the disc checked, so that the job holds row 0 and nothing else, and
    // the output folder gets a single file.
    session.titleRows.setAllChecks(0);
    session.titleRows.nodeAtRow(0)->record.isChecked = 1;
    fs::create_directories(out);
    session.settings.outputFolder = out.string();
    session.runner.threads = c.threads ? c.threads : engine_automatic_threads();
    session.runner.echoEngineMessages = false;
    Job job = makeJob(session);
    job.minPieceSeconds = c.minPieceSeconds;
    RunJob(job);
    // Becomes the child's exit status: 0 needs both an empty failure list and a job that ran to
    // its end, so a stopped job counts as failed too.
    return job.failures.empty() && session.control.result() == kJobFinished ? 0 : 1;
}

// The job in a child process, measured; a failed one has no times.
bench::Cost measure(const std::function<int()>& job)
{
    // fork copies unwritten stdout text into the child, where a later flush would print it a
    // second time.
    fflush(stdout);
    const double start = bench::now();
    const pid_t pid = fork();
    if (pid == 0) {
        av_log_set_level(AV_LOG_QUIET);
        // _exit leaves out the exit handlers and static destructors inherited from the parent,
        // which belong to the parent's copy of the state.
        _exit(job());
    }
    return bench::finish(pid, start, "a conversion");
}

// Takes the first entry it meets, which is the right one just because compare_segments empties the
// folder before each conversion. An empty folder gives an empty path.
std::string only_file(const fs::path& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        return e.path().string();
    return {};
}

// The disc's pictures, as the DVD input gives them to the engine.
class DiscPictures {
public:
    // Repeats the set-up of convert, because that ran in child processes and left nothing behind
    // in this one. If the input does not open, dec_ stays null and next() reports the end at once.
    explicit DiscPictures(const std::string& disc, const fs::path& config)
    {
        setenv("VELMORA_CONFIG_DIR", config.c_str(), 1);
        dvd_input_register();
        const std::string placeholder = inputPlaceholderPath();
        WriteInputPlaceholder(placeholder);
        // Held until the constructor returns, so it covers both writing the parameters and the
        // open that follows them.
        DvdHandOffLock handOff;
        // The range ends at 601 s, just past the title's 600.6 s, so the last pictures are
        // included.
        WriteDvdParams(disc, 0, 0, 0, 0, 0, kMinutes * 60.0 + 1, 3);
        if (engine_open_input_context(placeholder.c_str(), nullptr, nullptr, &ic_, &owner_) < 0)
            return;
        avformat_find_stream_info(ic_, nullptr);
        stream_ = av_find_best_stream(ic_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(ic_->streams[stream_]->codecpar->codec_id);
        dec_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec_, ic_->streams[stream_]->codecpar);
        avcodec_open2(dec_, codec, nullptr);
    }
    ~DiscPictures()
    {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&dec_);
        engine_close_input_context(&ic_, owner_);
    }
    // The next picture, or null at the end.
    const AVFrame* next()
    {
        // Asks the decoder for a picture before reading on, so a packet is sent only when the
        // decoder wants more input. The frame returned belongs to this object and is overwritten
        // by the next call.
        while (dec_) {
            if (avcodec_receive_frame(dec_, frame_) >= 0)
                return frame_;
            if (av_read_frame(ic_, pkt_) < 0) {
                // The first failed read sends the null packet that makes the decoder give up the
                // pictures it still holds. Coming here a second time means those have been handed
                // out too.
                if (drained_)
                    return nullptr;
                avcodec_send_packet(dec_, nullptr);
                drained_ = true;
                continue;
            }
            // The input also delivers the sound; those packets are dropped, but still have to be
            // unreferenced below.
            if (pkt_->stream_index == stream_)
                avcodec_send_packet(dec_, pkt_);
            av_packet_unref(pkt_);
        }
        return nullptr;
    }

private:
    AVFormatContext* ic_ = nullptr;
    const EngineInputOpener* owner_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* pkt_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
    int stream_ = -1;
    bool drained_ = false;
};

// PSNR of every sixth picture of `output` (320x240) against the disc's,
// scaled to it with Lanczos, the scaler the engine uses.
double psnr_against_disc(const std::string& disc, const std::string& output, const fs::path& config)
{
    DiscPictures source(disc, config);
    decode_back_detail::Decoder out(output, AVMEDIA_TYPE_VIDEO);
    SwsContext* sws = nullptr;
    AVFrame* expected = av_frame_alloc();
    double error = 0, samples = 0;
    int n = 0;
    out.each([&](const AVFrame* f) {
        // Fetched before the skip below, so that disc and output advance together. At n = 6 both
        // stand at their seventh picture; skipping first would compare different moments.
        const AVFrame* s = source.next();
        if (!s)
            return false;
        if (n++ % kPictureStep)
            return true;
        // Returns the same scaler as long as sizes and formats stay the same, and replaces it when
        // they change.
        sws = sws_getCachedContext(sws, s->width, s->height, AVPixelFormat(s->format), f->width, f->height,
                                   AVPixelFormat(f->format), SWS_LANCZOS, nullptr, nullptr, nullptr);
        // Releases the last picture's buffer, which av_frame_get_buffer would otherwise leak. It
        // also resets the fields, so format and size have to be set after it.
        av_frame_unref(expected);
        expected->format = f->format;
        expected->width = f->width;
        expected->height = f->height;
        av_frame_get_buffer(expected, 0);
        sws_scale(sws, s->data, s->linesize, 0, s->height, expected->data, expected->linesize);
        for (int p = 0; p < 3; ++p) {
            // Planes 1 and 2 are chroma at half the width and height, so the output must be 8-bit
            // planar 4:2:0. A 320x240 picture gives 76800 + 2 * 19200 = 115200 samples.
            const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rows are linesize bytes apart, which may be more than the width and differ
                    // between the two frames.
                    const double d = double(f->data[p][y * f->linesize[p] + x]) - expected->data[p][y * expected->linesize[p] + x];
                    error += d * d;
                }
            samples += double(w) * h;
        }
        return true;
    });
    sws_freeContext(sws);
    av_frame_free(&expected);
    // One mean error over all compared planes and pictures, not an average of PSNRs per picture. A
    // mean squared error of 6.5025 gives 65025 / 6.5025 = 10000, so 40 dB; with nothing compared
    // the result is NAN.
    return samples > 0 ? 10 * std::log10(255.0 * 255.0 / (error / samples)) : NAN;
}

// Video bytes of `path` in [from, to) seconds.
std::vector<double> video_kbits(const std::string& path, const std::vector<double>& bounds)
{
    // One average rate per stretch between neighbouring bounds, so n + 1 bounds give n values.
    // bounds must not be empty, or the size wraps around. A file that does not open yields zeros.
    std::vector<double> kbits(bounds.size() - 1, 0);
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return kbits;
    avformat_find_stream_info(ic, nullptr);
    const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (vs >= 0 && av_read_frame(ic, pkt) >= 0) {
        const double at = double(pkt->pts) * av_q2d(ic->streams[vs]->time_base);
        // Each packet adds its share of the stretch's average: 7500 bytes are 60 kbit, or 1 kbit/s
        // over a stretch of 60 s.
        if (pkt->stream_index == vs)
            for (size_t k = 0; k + 1 < bounds.size(); ++k)
                if (at >= bounds[k] && at < bounds[k + 1])
                    kbits[k] += pkt->size * 8.0 / 1000 / (bounds[k + 1] - bounds[k]);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return kbits;
}

// The pieces' seams as the job plans them: where each starts in the row's
// file, seconds.
std::vector<double> seams_of(const std::string& disc, const std::string& profile)
{
    ProfileTable profiles;
    loadProfiles(profiles, VELMORA_SOURCE_DIR "/resources/profiles.xml");
    // Stands in when no record has the wanted name.
    const ProfileRecord* record = &profiles.records[0];
    for (int i = 0; i < profiles.count; ++i)
        if (profile == profiles.records[i].name)
            record = &profiles.records[i];
    std::unique_ptr<DvdDisc> d = DvdDisc::open(disc);
    // The 30 s and the automatic thread count repeat the "pieces" entry of kContenders. Change
    // them together, or the seams reported are not those in the file.
    const SegmentPlan plan = planSegments(*d, 0, 0, -1, pieceLimits(engine_automatic_threads(), *record, 30));
    std::vector<double> seams;
    for (const SegmentCut& cut : plan.pieces)
        seams.push_back(double(cut.at) / 90000);
    return seams;
}

void print_seams(const std::string& one, const std::string& pieces, const std::vector<double>& seams)
{
    // Only the decoded sound is of interest here, so every picture gets the same dummy code.
    const FrameCodeReader none = [](const AVFrame*) { return 0; };
    const DecodedFile a = decodeFile(one, none), b = decodeFile(pieces, none);
    const int rate = a.sampleRate;
    double jump = 0, lowest = INFINITY;
    // Starts at 1 because the first piece begins the file and has no joint before it.
    for (size_t k = 1; k < seams.size(); ++k) {
        const size_t seam = size_t(seams[k] * rate);
        // Thirteen overlapping windows, from one that ends at the seam to one that starts 4096
        // samples after it. The seam must lie at least 8192 samples into the file, as the unsigned
        // subtraction would wrap.
        for (size_t from = seam - 8192; from <= seam + 4096; from += 1024)
            jump = std::max(jump, std::fabs(toneShiftSamples(a.samples, b.samples, from, 8192, kToneHz, rate)));
        // Short windows over a tenth of a second either side catch a brief dropout that the long
        // ones would average away. Dividing by the one run's level at the same place leaves out
        // what both files share.
        for (size_t from = seam - size_t(rate) / 10; from < seam + size_t(rate) / 10; from += 256)
            lowest = std::min(lowest, rms(b.samples, from, 512) / rms(a.samples, from, 512));
    }
    printf("  seams %zu: largest phase jump %.3f samples, lowest level %.1f %% of the one run's, %zu of %zu samples\n",
           seams.size() - 1, jump, 100 * lowest, b.samples.size(), a.samples.size());
}

void print(const char* name, const bench::Cost& c)
{
    printf("  %-12s wall %7.2f s  cpu %7.2f s  peak %6.1f MB\n", name, c.wall, c.cpu, c.peakMb);
}

} // namespace

namespace {

// A profile's name as a folder's ("kbit/s" holds a slash).
std::string folder_of(std::string profile)
{
    std::replace(profile.begin(), profile.end(), '/', '-');
    return profile;
}

} // namespace

int compare_segments(const std::string& dir, int rounds, const std::string& only)
{
    const fs::path work = fs::absolute(dir) / "segments";
    const std::string disc = long_disc(work / "discs");
    printf("a %d-minute title as one row: single loop, one run (%d threads) and pieces side by side, best of %d\n",
           kMinutes, engine_automatic_threads(), rounds);
    for (const char* profile : kProfiles) {
        // A case-sensitive part of the name is enough: "Zune" selects both video profiles, and an
        // empty string selects all three.
        if (!std::strstr(profile, only.c_str()))
            continue;
        const std::vector<double> seams = seams_of(disc, profile);
        printf("%s: %zu pieces\n", profile, seams.size());
        std::vector<bench::Cost> best(std::size(kContenders));
        for (int round = 0; round < rounds; ++round)
            for (size_t c = 0; c < std::size(kContenders); ++c) {
                const fs::path out = work / "out" / folder_of(profile) / kContenders[c].name;
                // Removes the previous round's file, so that only_file later finds the last
                // round's output and nothing older.
                fs::remove_all(out);
                const bench::Cost cost =
                    measure([&] { return convert(disc, profile, kContenders[c], out, work / "config"); });
                // The fastest round by wall time is kept whole, so CPU time and peak memory come
                // from that same round and are not minima of their own.
                if (round == 0 || cost.wall < best[c].wall)
                    best[c] = cost;
            }
        for (size_t c = 0; c < std::size(kContenders); ++c)
            print(kContenders[c].name, best[c]);
        printf("  pieces / one run: wall %.3f  cpu %.3f   (pieces / single loop: wall %.3f)\n",
               best[2].wall / best[1].wall, best[2].cpu / best[1].cpu, best[2].wall / best[0].wall);
        const std::string one = only_file(work / "out" / folder_of(profile) / "one run");
        const std::string pieces = only_file(work / "out" / folder_of(profile) / "pieces");
        if (std::string(profile).rfind("M4A", 0) != 0) {
            const double a = psnr_against_disc(disc, one, work / "config"),
                         b = psnr_against_disc(disc, pieces, work / "config");
            printf("  PSNR against the disc: one run %.2f dB, pieces %.2f dB (%+.2f dB)\n", a, b, b - a);
            std::vector<double> bounds = seams;
            // Closes the last stretch at 600 s. Packets in the title's final 0.6 s are left out
            // for both files alike.
            bounds.push_back(kMinutes * 60.0);
            const std::vector<double> ka = video_kbits(one, bounds), kb = video_kbits(pieces, bounds);
            printf("  video kbit/s per piece, one run -> pieces:");
            double worst = 0;
            for (size_t k = 0; k < ka.size(); ++k) {
                printf(" %.0f->%.0f", ka[k], kb[k]);
                // Relative to the one run and without sign: 950 against 1000 kbit/s counts as
                // 0.05, printed as 5.0 %.
                worst = std::max(worst, std::fabs(kb[k] / ka[k] - 1));
            }
            printf("\n  largest difference of a piece's bit rate: %.1f %%\n", 100 * worst);
        }
        print_seams(one, pieces, seams);
        fflush(stdout);
    }
    return 0;
}
