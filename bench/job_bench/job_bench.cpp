// job_bench: what the conversion job costs beyond the engine. Authors a
// one-minute NTSC title (six chapters), then converts it side by side,
// several times each: through velmora-cli (a whole job: start-up, profiles,
// disc listing, the worker, the hand-off) and through ffmpeg_main alone on
// the same range with the same argument vector. Prints wall and CPU times
// and the job's share of the wall time. Both sides run as new processes.
//
//   job_bench [work folder]     (default: <build>/bench/job_bench.work)
#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "disc/dvd_hand_off.h"
#include "dvd/dvdreader.h"
#include "formats/dvd/dvd_input.h"
#include "make_disc.h"
#include "profiles/profiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 7;

struct Cost {
    double wall = 0, cpu = 0;
};

double seconds(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

discs::Disc benchDisc()
{
    discs::TitleSet set{discs::Standard::Ntsc, false, {{discs::AudioCodec::Ac3, 2, 440, "en"}}, {}, {}};
    set.titles.push_back(discs::Title{{{300}, {300}, {300}, {300}, {300}, {300}}});
    return discs::Disc{"bench_minute", {set}};
}

// Waits for `pid` and measures it from `start`.
Cost finish(pid_t pid, double start, const char* what)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Cost c{now() - start, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s failed (status %d)\n", what, status);
    return c;
}

Cost runCli(const std::string& disc, const std::string& output)
{
    std::string cli = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-cli";
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(cli.c_str(), cli.c_str(), "convert", disc.c_str(), "--title", "0:0", "--profile", "0", "--output",
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return finish(pid, start, "velmora-cli");
}

// In a child of its own, so that both sides start as cold as a new process.
Cost runEngine(const ProfileRecord& profile, const std::string& disc, double end, const std::string& output)
{
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        dvd_input_register();
        JobControl control;
        EngineRunner runner(control);
        runner.outputPath = output;
        WriteDvdParams(disc, 0, 0, 0, 0, 0, end, dvdFrameRatePosition(profile.framerate));
        _exit(runner.EncodeItem(profile) == 0 ? 0 : 1);
    }
    return finish(pid, start, "ffmpeg_main");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_BINARY_DIR) / "bench" / "job_bench.work";
    fs::create_directories(work);
    setenv("VELMORA_CONFIG_DIR", (work / "config").c_str(), 1);
    std::string disc = (work / "bench_minute" / "VIDEO_TS").string() + "/";
    if (!fs::exists(disc + "VIDEO_TS.IFO")) {
        std::printf("authoring a one-minute title in %s ...\n", work.c_str());
        std::string error = makeDisc(benchDisc(), work);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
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
