// job_bench: what the conversion job costs beyond the engine. Authors a
// one-minute NTSC title (six chapters), then converts it side by side,
// several times each: through velmora-cli (a whole job: start-up, profiles,
// disc listing, the worker, the hand-off) and through ffmpeg_main alone on
// the same range with the same argument vector. Prints wall and CPU times
// and the job's share of the wall time. Both sides run as new processes.
// With --burn-in the title carries a subtitle stream, and ffmpeg_main
// converts it with "None" and with that subtitle burnt in instead. With
// --rows, jobs of chapter rows side by side against one at a time
// (rows_bench.h).
//
//   job_bench [--burn-in] [work folder]     (default: <build>/bench/job_bench.work)
//   job_bench --rows [--threads N] [--rounds N] [work folder]
#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "disc/dvd_hand_off.h"
#include "engine/input_opener.h"
#include "dvd/dvdreader.h"
#include "formats/dvd/dvd_input.h"
#include "measure.h"
#include "profiles/profiles.h"
#include "rows_bench.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

using bench::Cost;
using bench::finish;
using bench::median;
using bench::now;

constexpr int kRounds = 7;

discs::Disc benchDisc(bool subtitled)
{
    discs::TitleSet set{discs::Standard::Ntsc, false, {{discs::AudioCodec::Ac3, 2, 440, "en"}}, {}, {}};
    if (subtitled)
        set.subtitles.push_back("en");
    set.titles.push_back(discs::Title{{{300}, {300}, {300}, {300}, {300}, {300}}});
    return discs::Disc{subtitled ? "bench_minute_subs" : "bench_minute", {set}};
}

Cost runCli(const std::string& disc, const std::string& output)
{
    return bench::runVelmoraCli({"convert", disc, "--title", "0:0", "--profile", "0", "--output", output});
}

// In a child of its own, so that both sides start as cold as a new process.
Cost runEngine(const ProfileRecord& profile, const std::string& disc, double end, const std::string& output,
              int subtitle = 0)
{
    double start = now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dvd_input_register();
        JobControl control;
        EngineRunner runner(control);
        runner.outputPath = output;
        WriteDvdParams(disc, 0, 0, subtitle, 0, 0, end, dvdFrameRatePosition(profile.framerate));
        _exit(runner.EncodeItem(profile) == 0 ? 0 : 1);
    }
    return finish(pid, start, "ffmpeg_main");
}

// The DVD input alone: every packet of the range read, nothing decoded.
Cost readInput(const std::string& disc, double end, int subtitle)
{
    double start = now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dvd_input_register();
        std::string placeholder = std::string(VELMORA_BINARY_DIR) + "/bench/input.avs";
        WriteInputPlaceholder(placeholder);
        WriteDvdParams(disc, 0, 0, subtitle, 0, 0, end, 0);
        AVFormatContext* ctx = nullptr;
        const EngineInputOpener* owner = nullptr;
        if (engine_open_input_context(placeholder.c_str(), nullptr, nullptr, &ctx, &owner) < 0)
            _exit(1);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(ctx, packet) >= 0)
            av_packet_unref(packet);
        av_packet_free(&packet);
        engine_close_input_context(&ctx, owner);
        _exit(0);
    }
    return finish(pid, start, "the DVD input");
}

} // namespace

// The same range converted with "None" and with subtitle 1 burnt in.
int compareBurnIn(const ProfileRecord& profile, const std::string& disc, double end, const fs::path& work)
{
    std::string output = (work / "engine.mp4").string();
    std::vector<double> noneWall, noneCpu, burnWall, burnCpu, nonePeak, burnPeak, noneInput, burnInput;
    for (int round = 0; round < kRounds; ++round) {
        Cost n = runEngine(profile, disc, end, output, 0);
        Cost b = runEngine(profile, disc, end, output, 1);
        noneInput.push_back(readInput(disc, end, 0).cpu);
        burnInput.push_back(readInput(disc, end, 1).cpu);
        noneWall.push_back(n.wall);
        noneCpu.push_back(n.cpu);
        burnWall.push_back(b.wall);
        burnCpu.push_back(b.cpu);
        nonePeak.push_back(n.peakMb);
        burnPeak.push_back(b.peakMb);
        std::printf("  round %d: None %.3f s, burnt in %.3f s\n", round + 1, n.wall, b.wall);
    }
    double nw = median(noneWall), bw = median(burnWall), nc = median(noneCpu), bc = median(burnCpu);
    std::printf("title: %.1f s, profile \"%s\", %d rounds, medians\n", end, profile.name, kRounds);
    std::printf("  subtitle None   : wall %.3f s  cpu %.3f s  peak %.0f MB\n", nw, nc, median(nonePeak));
    std::printf("  subtitle 1 burnt: wall %.3f s  cpu %.3f s  peak %.0f MB\n", bw, bc, median(burnPeak));
    std::printf("  the input alone : cpu %.3f s with None, %.3f s burning in\n", median(noneInput), median(burnInput));
    std::printf("  burn-in cost    : wall %+.3f s = %+.2f %%; cpu %+.3f s = %+.2f %%\n", bw - nw, (bw - nw) * 100 / nw,
                bc - nc, (bc - nc) * 100 / nc);
    return 0;
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool burnIn = !args.empty() && args[0] == "--burn-in";
    bool rows = !args.empty() && args[0] == "--rows";
    std::optional<RowsBenchOptions> rowOptions;
    if (rows && !(rowOptions = parseRowsBenchOptions(args))) {
        std::fprintf(stderr, "usage: job_bench --rows [--threads N] [--rounds N] [work folder]\n");
        return 2;
    }
    size_t folderArg = burnIn ? 1 : 0;
    fs::path work = rows                      ? rowOptions->work
                    : args.size() > folderArg ? fs::path(args[folderArg])
                                              : fs::path(VELMORA_BINARY_DIR) / "bench" / "job_bench.work";
    fs::create_directories(work);
    setenv("VELMORA_CONFIG_DIR", (work / "config").c_str(), 1);
    if (rows)
        return compareRowJobs(*rowOptions);
    std::string disc = bench::authoredDisc(benchDisc(burnIn), work);
    if (disc.empty())
        return 1;
    DvdReader reader;
    if (dvdreader_dvd_open(reader, disc.data(), 0, 0) != 0) {
        std::fprintf(stderr, "%s does not open\n", disc.c_str());
        return 1;
    }
    dvdreader_set_titleset(reader, 0);
    double end = dvdreader_get_pgc_time(reader, 0);

    ProfileTable table;
    if (!loadProfiles(table, std::string(VELMORA_BINARY_DIR) + "/bin/profiles.xml") || table.count == 0)
        return 1;
    if (burnIn)
        return compareBurnIn(table.records[0], disc, end, work);
    std::string engineOutput = (work / "engine.mp4").string();
    std::string cliOutput = (work / "cli").string();

    std::vector<double> cliWall, cliCpu, engineWall, engineCpu;
    for (int round = 0; round < kRounds; ++round) {
        Cost c = runCli(disc, cliOutput);
        Cost e = runEngine(table.records[0], disc, end, engineOutput);
        cliWall.push_back(c.wall);
        cliCpu.push_back(c.cpu);
        engineWall.push_back(e.wall);
        engineCpu.push_back(e.cpu);
        std::printf("  round %d: velmora-cli %.3f s, ffmpeg_main %.3f s\n", round + 1, c.wall, e.wall);
    }
    double cw = median(cliWall), ew = median(engineWall), cc = median(cliCpu), ec = median(engineCpu);
    std::printf("title: %.1f s, profile \"%s\", %d rounds, medians\n", end, table.records[0].name, kRounds);
    std::printf("  velmora-cli job : wall %.3f s  cpu %.3f s\n", cw, cc);
    std::printf("  ffmpeg_main only: wall %.3f s  cpu %.3f s\n", ew, ec);
    std::printf("  job overhead    : wall %.3f s = %.2f %% of the job's wall time; cpu %.3f s = %.2f %%\n", cw - ew,
                (cw - ew) * 100 / cw, cc - ec, (cc - ec) * 100 / cc);
    return 0;
}
