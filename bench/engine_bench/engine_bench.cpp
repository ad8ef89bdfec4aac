// engine_bench [--rounds N] [--only PROFILE] [--load N] [--reference] [--gains] [--segments] [folder]:
// makes a 3-minute and a 30-second NTSC 720x480 16:9 MPEG-2 program stream
// of film-like pictures (paint) with AC-3 stereo (once, in the folder: <build>/bench/engine_bench.work
// unless given; the left channel carries a click with every tenth picture,
// the right a tone), then converts the 3-minute title
// with the argument vectors of the profiles below (MPEG-4 320x240, H.264
// 320x240 and 640x360 as the issue measured them, the shipped Zune H.264 one,
// MP3) once with -threads 1 and once with the automatic thread count, each
// conversion a new process, and prints the medians of N rounds (5 unless
// given) of wall time, CPU time, peak memory, PSNR-Y of the pictures against
// the source and the A/V offset (how late the clicks come against their
// pictures); with --load N (the online processors unless given) again while
// N busy processes share the machine (--load 0: quiet only). It also says
// what moving an MP4's index to its front (fast start) costs.
// --only: the profiles whose name holds PROFILE, e.g. "H.264".
// With --reference it compares the engine with a bare reference loop that only
// decodes, scales and encodes the same frames with the same codecs and
// settings instead. --gains prints what the Lanczos scaler and MPEG-4's 10-s
// key-frame spacing each gain on their own, on that reference loop (the same
// frames and encoder settings, one change at a time). With a contender, a
// codec and 30 or 180 (engine_bench folder engine|reference codec seconds) it
// runs only that conversion, in-process (for a profiler); engine_bench --psnr
// FILE WIDTH HEIGHT prints the PSNR-Y of a conversion of one of the inputs.
// --segments: a 10-minute title in pieces side by side against one run
// (segments_bench.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clicks.h"
#include "engine/ffmpeg.h"
#include "engine/run_log.h"
#include "segments_bench.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr AVRational kNtsc = {30000, 1001};
constexpr int kReferenceRounds = 3;

// ---- Input ----

struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVStream* st = nullptr;
};

void write_encoded(AVFormatContext* oc, Encoder& e, AVFrame* frame, AVPacket* pkt)
{
    avcodec_send_frame(e.ctx, frame);
    while (avcodec_receive_packet(e.ctx, pkt) >= 0) {
        av_packet_rescale_ts(pkt, e.ctx->time_base, e.st->time_base);
        pkt->stream_index = e.st->index;
        av_interleaved_write_frame(oc, pkt);
    }
}

Encoder add_encoder(AVFormatContext* oc, AVCodecID id, const std::function<void(AVCodecContext*)>& configure)
{
    Encoder e;
    const AVCodec* codec = avcodec_find_encoder(id);
    e.ctx = avcodec_alloc_context3(codec);
    configure(e.ctx);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_open2(e.ctx, codec, nullptr);
    e.st = avformat_new_stream(oc, nullptr);
    e.st->time_base = e.ctx->time_base;
    e.st->sample_aspect_ratio = e.ctx->sample_aspect_ratio;
    avcodec_parameters_from_context(e.st->codecpar, e.ctx);
    return e;
}

// Picture n of the title, as film shows it: a smooth gradient, a band of
// fine texture drifting right, and two squares with sharp edges crossing it.
void paint(AVFrame* f, int n)
{
    static const std::vector<int> grating = [] {
        std::vector<int> table(24 * 16);
        for (int i = 0; i < 24; ++i)
            for (int j = 0; j < 16; ++j)
                table[size_t(i * 16 + j)] = int(std::lround(40 * std::sin(2 * M_PI * i / 24) * std::sin(2 * M_PI * j / 16)));
        return table;
    }();
    const int a = (4 * n) % (f->width + 120) - 120, b = f->width - (3 * n) % (f->width + 80);
    for (int y = 0; y < f->height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < f->width; ++x) {
            int v = 60 + (x + 2 * y + n) % 1680 * 100 / 1680;
            if (y >= 160 && y < 320)
                v += grating[size_t(((x + 2 * n) % 24) * 16 + y % 16)];
            if (y >= 40 && y < 160 && x >= a && x < a + 120)
                v = 220;
            if (y >= 330 && y < 410 && x >= b && x < b + 80)
                v = 30;
            row[x] = uint8_t(v);
        }
    }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y) {
            uint8_t* row = f->data[p] + y * f->linesize[p];
            for (int x = 0; x < f->width / 2; ++x)
                row[x] = uint8_t(96 + (p == 1 ? x + n : y) % 64);
        }
}

// Clicks with every tenth picture, from the title's start, in seconds.
std::vector<double> click_times(double seconds)
{
    std::vector<double> clicks;
    for (int n = 0; n < int(seconds * av_q2d(kNtsc)); n += discs::kClickSpacing)
        clicks.push_back(n / av_q2d(kNtsc));
    return clicks;
}

// The left channel clicks, the right one keeps a tone going.
void sound(AVFrame* f, int64_t first, const std::vector<double>& clicks)
{
    float* left = reinterpret_cast<float*>(f->data[0]);
    float* right = reinterpret_cast<float*>(f->data[1]);
    for (int i = 0; i < f->nb_samples; ++i) {
        const double at = double(first + i) / 48000;
        left[i] = float(discs::clickSample(clicks, at));
        right[i] = 0.3f * float(std::sin(2 * M_PI * 550.0 * at));
    }
}

void make_input(const std::string& path, double seconds)
{
    if (std::filesystem::exists(path))
        return;
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, "vob", path.c_str());
    Encoder v = add_encoder(oc, AV_CODEC_ID_MPEG2VIDEO, [](AVCodecContext* c) {
        c->width = 720;
        c->height = 480;
        c->time_base = av_inv_q(kNtsc);
        c->framerate = kNtsc;
        c->sample_aspect_ratio = {32, 27};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->bit_rate = 5000000;
        c->rc_max_rate = 8000000;
        c->rc_buffer_size = 1835008;
        c->gop_size = 15;
        c->max_b_frames = 2;
    });
    Encoder a = add_encoder(oc, AV_CODEC_ID_AC3, [](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = 48000;
        av_channel_layout_default(&c->ch_layout, 2);
        c->bit_rate = 192000;
        c->time_base = {1, 48000};
    });
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 720;
    picture->height = 480;
    av_frame_get_buffer(picture, 0);
    AVFrame* audio = av_frame_alloc();
    audio->format = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = 48000;
    audio->nb_samples = a.ctx->frame_size;
    av_channel_layout_default(&audio->ch_layout, 2);
    av_frame_get_buffer(audio, 0);
    const int frames = int(seconds * av_q2d(kNtsc));
    const std::vector<double> clicks = click_times(seconds);
    int64_t samples = 0;
    for (int n = 0; n < frames; ++n) {
        av_frame_make_writable(picture);
        paint(picture, n);
        picture->pts = n;
        write_encoded(oc, v, picture, pkt);
        while (double(samples) / 48000 <= double(n + 1) / av_q2d(kNtsc)) {
            av_frame_make_writable(audio);
            sound(audio, samples, clicks);
            audio->pts = samples;
            samples += audio->nb_samples;
            write_encoded(oc, a, audio, pkt);
        }
    }
    write_encoded(oc, v, nullptr, pkt);
    write_encoded(oc, a, nullptr, pkt);
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    av_frame_free(&picture);
    av_frame_free(&audio);
    av_packet_free(&pkt);
    avcodec_free_context(&v.ctx);
    avcodec_free_context(&a.ctx);
    avformat_free_context(oc);
}

// ---- The two contenders ----

// argv for `args`, null-terminated; points into `args`.
std::vector<char*> argv_of(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The engine's messages stay in a log of the run's own, unseen.
int run_vector(std::vector<std::string> args)
{
    EngineLog log(false);
    return ffmpeg_run(int(args.size()), argv_of(args).data(), {.log = &log});
}

int run_engine(const std::string& in, const std::string& out, const char* vcodec)
{
    std::vector<std::string> args = {"velmora", "-i",  in,   "-bitexact", "-bufsize", "4096",   "-f",
                                     "mp4",     "-vcodec", vcodec, "-b",  "768",     "-r",     "29.97",
                                     "-fixaspect", "-s", "320x240", "-acodec", "aac", "-ab", "64",
                                     "-ac",     "2",   "-ar", "44100", "-vol", "256", "-y", out};
    return run_vector(args);
}

// What the reference loop makes: the engine's settings for a profile, or one
// of them changed (the scaler, MPEG-4's key-frame spacing) to see what it
// does on its own.
struct ReferenceSettings {
    const char* vcodec = "mpeg4";
    int width = 320, height = 240, kbit = 768;
    int scale_flags = SWS_LANCZOS;
    int gop = 300; // -1: the encoder's own (x264's)
};

// The 16:9 source's rows inside a `width` x `height` picture (the rest are
// two bands, as -fixaspect makes them).
int picture_rows(int width, int height)
{
    return std::min(height, width * 9 / 16);
}

struct Reference {
    ReferenceSettings set;
    int pad_rows = 0;
    AVFormatContext* ic = nullptr;
    AVFormatContext* oc = nullptr;
    AVCodecContext *vdec = nullptr, *adec = nullptr;
    Encoder venc, aenc;
    int vin = -1, ain = -1;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame *decoded = av_frame_alloc(), *picture = av_frame_alloc(), *sound = av_frame_alloc();
    AVPacket *in_pkt = av_packet_alloc(), *out_pkt = av_packet_alloc();
    int64_t video_pts = 0, audio_pts = 0;
};

AVCodecContext* open_decoder(AVFormatContext* ic, int index)
{
    const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    return dec;
}

void reference_video(Reference& r)
{
    const int height = r.set.height;
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 1 : 0, rows = r.pad_rows >> s, value = p ? 128 : 16;
        memset(r.picture->data[p], value, size_t(r.picture->linesize[p] * rows));
        memset(r.picture->data[p] + r.picture->linesize[p] * ((height >> s) - rows), value,
               size_t(r.picture->linesize[p] * rows));
    }
    uint8_t* dst[4];
    for (int p = 0; p < 3; ++p)
        dst[p] = r.picture->data[p] + r.picture->linesize[p] * (r.pad_rows >> (p ? 1 : 0));
    sws_scale(r.sws, r.decoded->data, r.decoded->linesize, 0, r.decoded->height, dst, r.picture->linesize);
    r.picture->pts = r.video_pts++;
    write_encoded(r.oc, r.venc, r.picture, r.out_pkt);
}

// The engine hands its encoder 16-bit samples (its audio path is signed
// 16-bit throughout); the reference gives the encoder the same samples, as
// the AAC encoder's work depends on them (16-bit steps cost it about 10 %).
void to_16_bit_steps(uint8_t* const* planes, int samples)
{
    for (int ch = 0; ch < 2; ++ch) {
        float* x = reinterpret_cast<float*>(planes[ch]);
        for (int i = 0; i < samples; ++i)
            x[i] = std::lrintf(std::clamp(x[i], -1.0f, 1.0f) * 32767.0f) / 32768.0f;
    }
}

void reference_audio(Reference& r, bool flush)
{
    if (!flush) {
        const int max_out = swr_get_out_samples(r.swr, r.decoded->nb_samples);
        uint8_t* out[2];
        av_samples_alloc(out, nullptr, 2, max_out, AV_SAMPLE_FMT_FLTP, 0);
        const int got = swr_convert(r.swr, out, max_out, const_cast<const uint8_t**>(r.decoded->extended_data),
                                    r.decoded->nb_samples);
        to_16_bit_steps(out, got);
        av_audio_fifo_write(r.fifo, reinterpret_cast<void**>(out), got);
        av_freep(&out[0]);
    }
    const int frame = r.aenc.ctx->frame_size;
    while (av_audio_fifo_size(r.fifo) >= frame) {
        av_frame_make_writable(r.sound);
        av_audio_fifo_read(r.fifo, reinterpret_cast<void**>(r.sound->data), frame);
        r.sound->pts = r.audio_pts;
        r.audio_pts += frame;
        write_encoded(r.oc, r.aenc, r.sound, r.out_pkt);
    }
}

void decode(Reference& r, AVCodecContext* dec, const AVPacket* pkt)
{
    avcodec_send_packet(dec, pkt);
    while (avcodec_receive_frame(dec, r.decoded) >= 0) {
        if (dec == r.vdec)
            reference_video(r);
        else
            reference_audio(r, false);
        av_frame_unref(r.decoded);
    }
}

int run_reference(const std::string& in, const std::string& out, const ReferenceSettings& set)
{
    Reference r;
    r.set = set;
    r.pad_rows = (set.height - picture_rows(set.width, set.height)) / 2;
    const char* vcodec = set.vcodec;
    avformat_open_input(&r.ic, in.c_str(), nullptr, nullptr);
    avformat_find_stream_info(r.ic, nullptr);
    r.vin = av_find_best_stream(r.ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    r.ain = av_find_best_stream(r.ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    r.vdec = open_decoder(r.ic, r.vin);
    r.adec = open_decoder(r.ic, r.ain);
    avformat_alloc_output_context2(&r.oc, nullptr, "mp4", out.c_str());
    const AVCodecID vid = avcodec_find_encoder_by_name(strcmp(vcodec, "h264") ? vcodec : "libx264")->id;
    r.venc = add_encoder(r.oc, vid, [&set](AVCodecContext* c) {
        c->width = set.width;
        c->height = set.height;
        c->time_base = av_inv_q(kNtsc);
        c->framerate = kNtsc;
        c->sample_aspect_ratio = {1, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->bit_rate = int64_t(set.kbit) * 1000;
        if (set.gop >= 0)
            c->gop_size = set.gop;
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->thread_count = 1;
    });
    r.aenc = add_encoder(r.oc, AV_CODEC_ID_AAC, [](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = 44100;
        av_channel_layout_default(&c->ch_layout, 2);
        c->bit_rate = 128000; // what the engine's encoder gets from "-ab 64 -ac 2"
        c->time_base = {1, 44100};
        c->thread_count = 1;
    });
    r.sws = sws_getContext(720, 480, AV_PIX_FMT_YUV420P, set.width, set.height - 2 * r.pad_rows, AV_PIX_FMT_YUV420P,
                           set.scale_flags, nullptr, nullptr, nullptr);
    swr_alloc_set_opts2(&r.swr, &r.aenc.ctx->ch_layout, AV_SAMPLE_FMT_FLTP, 44100, &r.adec->ch_layout,
                        r.adec->sample_fmt, r.adec->sample_rate, 0, nullptr);
    swr_init(r.swr);
    r.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
    r.picture->format = AV_PIX_FMT_YUV420P;
    r.picture->width = set.width;
    r.picture->height = set.height;
    av_frame_get_buffer(r.picture, 0);
    r.sound->format = AV_SAMPLE_FMT_FLTP;
    r.sound->sample_rate = 44100;
    r.sound->nb_samples = r.aenc.ctx->frame_size;
    av_channel_layout_default(&r.sound->ch_layout, 2);
    av_frame_get_buffer(r.sound, 0);
    if (avio_open(&r.oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(r.oc, nullptr) < 0)
        return -1;
    while (av_read_frame(r.ic, r.in_pkt) >= 0) {
        if (r.in_pkt->stream_index == r.vin)
            decode(r, r.vdec, r.in_pkt);
        else if (r.in_pkt->stream_index == r.ain)
            decode(r, r.adec, r.in_pkt);
        av_packet_unref(r.in_pkt);
    }
    decode(r, r.vdec, nullptr);
    decode(r, r.adec, nullptr);
    write_encoded(r.oc, r.venc, nullptr, r.out_pkt);
    write_encoded(r.oc, r.aenc, nullptr, r.out_pkt);
    av_write_trailer(r.oc);
    avio_closep(&r.oc->pb);
    return 0; // the child exits right after: the process frees the rest
}

// ---- Measuring ----

struct Figures {
    double wall = 0, cpu = 0, peak_mb = 0;
};

// Waits for the child `pid` started at `start`; a failed run has no times.
Figures wait_child(pid_t pid, std::chrono::steady_clock::time_point start)
{
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.peak_mb = double(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        f.wall = f.cpu = NAN;
    return f;
}

Figures measure_once(const std::function<int()>& job)
{
    fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        av_log_set_level(AV_LOG_QUIET);
        fclose(stderr);
        _exit(job() < 0 ? 1 : 0);
    }
    return wait_child(pid, start);
}

// The machine is shared: the two contenders take turns, and the best of
// each is the figure least disturbed by other work.
std::pair<Figures, Figures> measure_pair(const std::function<int()>& a, const std::function<int()>& b)
{
    Figures best_a, best_b;
    for (int round = 0; round < kReferenceRounds; ++round) {
        const Figures fa = measure_once(a), fb = measure_once(b);
        if (round == 0 || fa.cpu < best_a.cpu)
            best_a = fa;
        if (round == 0 || fb.cpu < best_b.cpu)
            best_b = fb;
    }
    return {best_a, best_b};
}

void print(const char* name, const Figures& f, int frames)
{
    printf("%-26s %6.1f fps  cpu %7.2f s  peak %6.1f MB\n", name, frames / f.wall, f.cpu, f.peak_mb);
    fflush(stdout);
}

// ---- The shipped profiles, single loop against the automatic thread count ----

struct Profile {
    const char* name;
    const char* vcodec; // null: an audio profile
    const char* vbitrate;
    const char* size;
    int width, height;
    const char* ab; // per channel, as the runner passes it
    const char* ar;
    const char* ext;
    std::vector<std::string> rules = {}; // -vprofile / -vlevel, as the runner passes them
};

// The first three as the issue compared them with the peer (x264's own
// profile); the shipped Zune H.264 profile in the Baseline its players take.
const Profile kProfiles[] = {
    {"MPEG-4 320x240", "mpeg4", "768", "320x240", 320, 240, "64", "44100", ".mp4"},
    {"H.264 320x240", "h264", "768", "320x240", 320, 240, "64", "44100", ".mp4"},
    {"H.264 640x360", "h264", "1500", "640x360", 640, 360, "80", "48000", ".mp4"},
    {"Zune H.264 320x240 (Baseline 3)", "h264", "768", "320x240", 320, 240, "64", "44100", ".mp4",
     {"-vprofile", "66", "-vlevel", "30"}},
    {"MP3 128 kbit/s", nullptr, nullptr, nullptr, 0, 0, "64", "44100", ".mp3"},
};

// The runner's vector for `p`, with "-threads" and the count before the output name.
std::vector<std::string> profile_vector(const Profile& p, const std::string& in, const std::string& out, int threads)
{
    std::vector<std::string> args = {"velmora", "-i", in};
    if (p.vcodec) {
        args.insert(args.end(), {"-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", p.vcodec});
        args.insert(args.end(), p.rules.begin(), p.rules.end());
        args.insert(args.end(), {"-b", p.vbitrate, "-r", "29.97", "-fixaspect", "-s", p.size, "-acodec", "aac"});
    } else {
        args.insert(args.end(), {"-vn", "-acodec", "mp3"});
    }
    args.insert(args.end(), {"-ab", p.ab, "-ac", "2", "-ar", p.ar, "-vol", "256", "-threads", std::to_string(threads),
                             "-y", out});
    return args;
}

// Runs this program anew with `args` (its --run mode) and measures the child.
Figures measure_process(std::vector<std::string> args)
{
    fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv("/proc/self/exe", argv_of(args).data());
        _exit(127);
    }
    return wait_child(pid, start);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Calls `on_frame` with every frame of the file's best stream of `kind` and
// the frame's time in seconds.
void each_frame(const std::string& path, AVMediaType kind, const std::function<void(const AVFrame*, double)>& on_frame)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return;
    avformat_find_stream_info(ic, nullptr);
    const int stream = av_find_best_stream(ic, kind, -1, -1, nullptr, 0);
    AVCodecContext* dec = stream >= 0 ? open_decoder(ic, stream) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            on_frame(frame, double(frame->best_effort_timestamp) * av_q2d(ic->streams[stream]->time_base));
            av_frame_unref(frame);
        }
    };
    while (dec && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    if (dec) {
        avcodec_send_packet(dec, nullptr);
        drain();
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
}

// A source picture, its copy scaled into the picture area of `width` x
// `height` (picture_rows), and the scaler between them.
struct SourceScaler {
    SourceScaler(int width, int height, int flags)
    {
        const int rows = picture_rows(width, height);
        sws = sws_getContext(720, 480, AV_PIX_FMT_YUV420P, width, rows, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr,
                             nullptr);
        source->format = scaled->format = AV_PIX_FMT_YUV420P;
        source->width = 720;
        source->height = 480;
        scaled->width = width;
        scaled->height = rows;
        av_frame_get_buffer(source, 0);
        av_frame_get_buffer(scaled, 0);
    }
    ~SourceScaler()
    {
        av_frame_free(&source);
        av_frame_free(&scaled);
        sws_freeContext(sws);
    }
    SourceScaler(const SourceScaler&) = delete;
    SourceScaler& operator=(const SourceScaler&) = delete;
    void scale() { sws_scale(sws, source->data, source->linesize, 0, 480, scaled->data, scaled->linesize); }

    SwsContext* sws = nullptr;
    AVFrame* source = av_frame_alloc();
    AVFrame* scaled = av_frame_alloc();
};

// PSNR-Y of the output's pictures against the source pictures scaled into
// the same area (Lanczos with exact rounding, as a neutral reference), over
// the whole title; the picture at time t shows the source picture of t.
double picture_psnr(const std::string& path, int width, int height)
{
    const int area = picture_rows(width, height), top = (height - area) / 2;
    SourceScaler reference(width, height, SWS_LANCZOS | SWS_ACCURATE_RND);
    AVFrame *source = reference.source, *expected = reference.scaled;
    double error = 0, samples = 0;
    each_frame(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* decoded, double at) {
        const int n = int(std::lround(at * av_q2d(kNtsc)));
        if (n < 0 || n >= int(180 * av_q2d(kNtsc)))
            return;
        paint(source, n);
        reference.scale();
        for (int y = 0; y < area; ++y)
            for (int x = 0; x < width; ++x) {
                const double d = double(decoded->data[0][(y + top) * decoded->linesize[0] + x]) -
                                 expected->data[0][y * expected->linesize[0] + x];
                error += d * d;
            }
        samples += double(width) * area;
    });
    return samples > 0 ? 10 * std::log10(255.0 * 255.0 / (error / samples)) : NAN;
}

// How late, in milliseconds, the output's clicks come against their pictures
// (the median over the title).
double av_offset_ms(const std::string& path)
{
    std::vector<float> left;
    double first = NAN;
    int rate = 0;
    each_frame(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f, double at) {
        if (std::isnan(first))
            first = at;
        rate = f->sample_rate;
        for (int i = 0; i < f->nb_samples; ++i)
            left.push_back(f->format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(f->data[0])[i]
                                                           : reinterpret_cast<const int16_t*>(f->data[0])[i] / 32768.0f);
    });
    return rate ? 1000 * discs::clickOffset(left, rate, first, click_times(180)) : NAN;
}

// ---- Busy processes, for figures under load ----

class Load {
public:
    explicit Load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL); // goes with the benchmark however it ends
                alarm(3600);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            busy_.push_back(pid);
        }
    }
    ~Load()
    {
        for (pid_t pid : busy_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> busy_;
};

struct Medians {
    double wall = 0, cpu = 0, peak_mb = 0, psnr = NAN, av_ms = NAN;
};

struct Rounds {
    std::vector<double> wall, cpu, peak;
    void add(const Figures& f)
    {
        wall.push_back(f.wall);
        cpu.push_back(f.cpu);
        peak.push_back(f.peak_mb);
    }
    Medians medians(const Profile& p, const std::string& out) const
    {
        Medians m{median(wall), median(cpu), median(peak)};
        if (p.vcodec)
            m.psnr = picture_psnr(out, p.width, p.height);
        m.av_ms = av_offset_ms(out);
        return m;
    }
};

Figures measure_run(const Profile& p, const std::string& self, const std::string& in, const std::string& out,
                    int threads)
{
    std::vector<std::string> args = profile_vector(p, in, out, threads);
    args[0] = "--run";
    args.insert(args.begin(), self);
    return measure_process(args);
}

// The single loop and the automatic run take turns, round by round, so that
// both meet the same load from the rest of the machine.
std::pair<Medians, Medians> measure_profile(const Profile& p, const std::string& self, const std::string& in,
                                            const std::string& base, int threads, int rounds)
{
    Rounds one, many;
    const std::string one_out = base + "-1" + p.ext, many_out = base + "-auto" + p.ext;
    for (int round = 0; round < rounds; ++round) {
        one.add(measure_run(p, self, in, one_out, 1));
        many.add(measure_run(p, self, in, many_out, threads));
    }
    return {one.medians(p, one_out), many.medians(p, many_out)};
}

void print_medians(const char* what, const Medians& m)
{
    printf("  %-10s wall %7.2f s  cpu %7.2f s  peak %6.1f MB", what, m.wall, m.cpu, m.peak_mb);
    if (!std::isnan(m.psnr))
        printf("  PSNR-Y %6.2f dB", m.psnr);
    printf("  A/V %+6.2f ms\n", m.av_ms);
}

void compare_threads(const std::string& self, const std::string& dir, const std::string& in, int rounds,
                     const std::string& only)
{
    const int threads = engine_automatic_threads();
    for (const Profile& p : kProfiles) {
        if (!std::strstr(p.name, only.c_str()))
            continue;
        const std::string base = dir + "/profile-" + std::to_string(&p - kProfiles);
        const auto [one, many] = measure_profile(p, self, in, base, threads, rounds);
        printf("%s\n", p.name);
        print_medians("threads 1", one);
        print_medians("automatic", many);
        printf("  automatic/single: wall %.3f  cpu %.3f", many.wall / one.wall, many.cpu / one.cpu);
        if (p.vcodec)
            printf("  PSNR %+.2f dB", many.psnr - one.psnr);
        printf("\n");
        fflush(stdout);
    }
}

// Wall time of copying `in`'s streams into a new MP4, with or without
// moving its index in front; the best of three.
double remux_seconds(const std::string& in, const std::string& out, bool fast_start)
{
    double best = INFINITY;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        AVFormatContext *ic = nullptr, *oc = nullptr;
        if (avformat_open_input(&ic, in.c_str(), nullptr, nullptr) < 0)
            return NAN;
        avformat_find_stream_info(ic, nullptr);
        avformat_alloc_output_context2(&oc, nullptr, "mp4", out.c_str());
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            AVStream* st = avformat_new_stream(oc, nullptr);
            avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
            st->codecpar->codec_tag = 0;
            st->time_base = ic->streams[i]->time_base;
        }
        AVDictionary* options = nullptr;
        if (fast_start)
            av_dict_set(&options, "movflags", "+faststart", 0);
        AVPacket* pkt = av_packet_alloc();
        if (avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, &options) >= 0) {
            while (av_read_frame(ic, pkt) >= 0) {
                av_packet_rescale_ts(pkt, ic->streams[pkt->stream_index]->time_base,
                                     oc->streams[pkt->stream_index]->time_base);
                av_interleaved_write_frame(oc, pkt);
            }
            av_write_trailer(oc);
        }
        avio_closep(&oc->pb);
        av_dict_free(&options);
        av_packet_free(&pkt);
        avformat_free_context(oc);
        avformat_close_input(&ic);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void fast_start_cost(const std::string& dir)
{
    const std::string converted = dir + "/profile-2-1.mp4";
    if (!std::filesystem::exists(converted))
        return;
    const double plain = remux_seconds(converted, dir + "/remux-plain.mp4", false);
    const double fast = remux_seconds(converted, dir + "/remux-fast.mp4", true);
    printf("fast start: the pass that moves the index of a %.1f MB file to its front costs %.0f ms "
           "(%.0f ms remuxed without it, %.0f ms with it)\n",
           double(std::filesystem::file_size(converted)) / 1e6, (fast - plain) * 1000, plain * 1000, fast * 1000);
}

int compare_profiles(const std::string& self, const std::string& dir, const std::string& in, int rounds,
                     const std::string& only, int load)
{
    printf("profiles on a 3-minute NTSC title, medians of %d, -threads 1 against -threads %d\n", rounds,
           engine_automatic_threads());
    printf("-- quiet machine\n");
    compare_threads(self, dir, in, rounds, only);
    fast_start_cost(dir);
    if (load > 0) {
        printf("-- under load: %d busy processes\n", load);
        Load busy(load);
        compare_threads(self, dir, in, rounds, only);
    }
    return 0;
}

ReferenceSettings engine_settings(const char* vcodec, int width, int height, int kbit)
{
    ReferenceSettings set;
    set.vcodec = vcodec;
    set.width = width;
    set.height = height;
    set.kbit = kbit;
    set.gop = std::strcmp(vcodec, "mpeg4") == 0 ? int(std::lround(10 * av_q2d(kNtsc))) : -1;
    return set;
}

int compare_reference(const std::string& dir, const std::string& long_in, const std::string& short_in)
{
    const int frames = int(180 * av_q2d(kNtsc));
    for (const char* vcodec : {"mpeg4", "h264"}) {
        const ReferenceSettings set = engine_settings(vcodec, 320, 240, 768);
        const auto [engine, reference] =
            measure_pair([&] { return run_engine(long_in, dir + "/out-" + vcodec + ".mp4", vcodec); },
                         [&] { return run_reference(long_in, dir + "/ref-" + vcodec + ".mp4", set); });
        print((std::string("engine ") + vcodec).c_str(), engine, frames);
        print((std::string("reference ") + vcodec).c_str(), reference, frames);
        printf("%-26s cpu ratio engine/reference %.3f\n", vcodec, engine.cpu / reference.cpu);
    }
    const auto [short_run, long_run] =
        measure_pair([&] { return run_engine(short_in, dir + "/out-30s.mp4", "mpeg4"); },
                     [&] { return run_engine(long_in, dir + "/out-180s.mp4", "mpeg4"); });
    print("engine mpeg4 30 s", short_run, int(30 * av_q2d(kNtsc)));
    print("engine mpeg4 180 s", long_run, frames);
    printf("peak memory 180 s / 30 s: %.3f\n", long_run.peak_mb / short_run.peak_mb);
    return 0;
}

// PSNR-Y and CPU of one reference conversion with `set`.
std::pair<double, double> reference_figures(const std::string& in, const std::string& out, const ReferenceSettings& set)
{
    const Figures f = measure_once([&] { return run_reference(in, out, set); });
    return {picture_psnr(out, set.width, set.height), f.cpu};
}

// CPU seconds of scaling every picture of the title into `width` x
// `height` with `flags` (the pictures painted once, outside the figure).
double scaling_seconds(int width, int height, int flags)
{
    SourceScaler scaler(width, height, flags);
    paint(scaler.source, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (int n = 0; n < int(180 * av_q2d(kNtsc)); ++n)
        scaler.scale();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
}

// What the Lanczos scaler (against bicubic) and MPEG-4's key frame every
// 10 s (against every 12 pictures) gain, each alone and both together.
int compare_gains(const std::string& dir, const std::string& in)
{
    struct Case {
        const char* name;
        ReferenceSettings set;
    };
    const Case cases[] = {
        {"MPEG-4 320x240 768 kbit/s", engine_settings("mpeg4", 320, 240, 768)},
        {"H.264 320x240 768 kbit/s", engine_settings("h264", 320, 240, 768)},
        {"H.264 640x360 1500 kbit/s", engine_settings("h264", 640, 360, 1500)},
    };
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 360}})
        printf("scaling the 3-minute title into %dx%d: bicubic %.2f s CPU, Lanczos %.2f s\n", width, height,
               scaling_seconds(width, height, SWS_BICUBIC), scaling_seconds(width, height, SWS_LANCZOS));
    printf("reference loop on the 3-minute title, PSNR-Y (CPU): the old settings, each change alone, both\n");
    for (const Case& c : cases) {
        ReferenceSettings old = c.set;
        old.scale_flags = SWS_BICUBIC;
        const bool mpeg4 = std::strcmp(c.set.vcodec, "mpeg4") == 0;
        if (mpeg4)
            old.gop = 12;
        const std::string out = dir + "/gains.mp4";
        const auto before = reference_figures(in, out, old);
        ReferenceSettings lanczos = old;
        lanczos.scale_flags = SWS_LANCZOS;
        const auto scaler = reference_figures(in, out, lanczos);
        printf("%s\n  bicubic%s: %6.2f dB (%.2f s)\n  Lanczos alone: %6.2f dB (%.2f s)  %+.2f dB, %+.2f s CPU\n", c.name,
               mpeg4 ? ", key every 12" : "", before.first, before.second, scaler.first, scaler.second,
               scaler.first - before.first, scaler.second - before.second);
        if (mpeg4) {
            ReferenceSettings keys = old;
            keys.gop = c.set.gop;
            const auto spacing = reference_figures(in, out, keys);
            const auto both = reference_figures(in, out, c.set);
            printf("  key every 10 s alone: %6.2f dB (%.2f s)  %+.2f dB\n  both: %6.2f dB (%.2f s)  %+.2f dB\n",
                   spacing.first, spacing.second, spacing.first - before.first, both.first, both.second,
                   both.first - before.first);
        }
        fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_QUIET);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--run") {
        args[0] = "velmora";
        return run_vector(args) < 0 ? 1 : 0;
    }
    if (args.size() == 4 && args[0] == "--psnr") {
        printf("%.2f dB\n", picture_psnr(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str())));
        return 0;
    }
    int rounds = 0; // given, or 5 (1 for the long --segments runs)
    int load = int(sysconf(_SC_NPROCESSORS_ONLN));
    bool reference = false, gains = false, segments = false;
    std::string only;
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
        if (args[0] == "--rounds" && args.size() > 1) {
            rounds = std::max(1, std::atoi(args[1].c_str()));
            args.erase(args.begin());
        } else if (args[0] == "--only" && args.size() > 1) {
            only = args[1];
            args.erase(args.begin());
        } else if (args[0] == "--load" && args.size() > 1) {
            load = std::max(0, std::atoi(args[1].c_str()));
            args.erase(args.begin());
        } else if (args[0] == "--reference") {
            reference = true;
        } else if (args[0] == "--gains") {
            gains = true;
        } else if (args[0] == "--segments") {
            segments = true;
        } else {
            fprintf(stderr, "usage: engine_bench [--rounds N] [--only PROFILE] [--load N] [--reference] [--gains] "
                            "[--segments] [folder [engine|reference codec seconds]]\n");
            return 2;
        }
        args.erase(args.begin());
    }
    const std::string dir = !args.empty() ? args[0] : VELMORA_BINARY_DIR "/bench/engine_bench.work";
    std::filesystem::create_directories(dir);
    if (segments)
        return compare_segments(dir, rounds ? rounds : 1, only);
    if (!rounds)
        rounds = 5;
    const std::string long_in = dir + "/film-180s.vob", short_in = dir + "/film-30s.vob";
    printf("making inputs in %s ...\n", dir.c_str());
    fflush(stdout);
    make_input(long_in, 180);
    make_input(short_in, 30);
    if (args.size() > 3) {
        const std::string in = args[3] == "30" ? short_in : long_in;
        const std::string out = dir + "/single.mp4";
        return args[1] == "engine" ? run_engine(in, out, args[2].c_str())
                                   : run_reference(in, out, engine_settings(args[2].c_str(), 320, 240, 768));
    }
    if (reference)
        return compare_reference(dir, long_in, short_in);
    if (gains)
        return compare_gains(dir, long_in);
    return compare_profiles(argv[0], dir, long_in, rounds, only, load);
}
