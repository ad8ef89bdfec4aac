// What the job benchmarks share: a child process measured by its wall and
// CPU time, velmora-cli run as such a child, medians, and a generated disc
// authored once into the work folder.
#pragma once

#include "make_disc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct Cost {
    double wall = 0, cpu = 0;
    double peakMb = 0; // resident
};

inline double seconds(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits for `pid` and measures it from `start`.
inline Cost finish(pid_t pid, double start, const char* what)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Cost c{now() - start, seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s failed (status %d)\n", what, status);
    return c;
}

// velmora-cli with `args`, its messages gone.
inline Cost runVelmoraCli(std::vector<std::string> args)
{
    std::string cli = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-cli";
    std::vector<char*> argv{cli.data()};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    double start = now();
    std::fflush(stdout); // or the child writes our buffered lines again
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    return finish(pid, start, "velmora-cli");
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The disc's VIDEO_TS folder ("/" at the end) under `work`, authored when
// missing; empty when that failed.
inline std::string authoredDisc(const discs::Disc& disc, const std::filesystem::path& work)
{
    std::string folder = (work / disc.name / "VIDEO_TS").string() + "/";
    if (std::filesystem::exists(folder + "VIDEO_TS.IFO"))
        return folder;
    std::printf("authoring %s in %s ...\n", disc.name, work.c_str());
    std::fflush(stdout);
    std::string error = makeDisc(disc, work);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return folder;
}

} // namespace bench
