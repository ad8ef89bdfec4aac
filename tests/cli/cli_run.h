// Running velmora-cli as a user does, for the command-line tests: its exit
// code and what it wrote, from the build's program folder or a copy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline const std::string kCli = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-cli";
inline const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

struct Outcome {
    int exitCode = -1;
    std::string out, err;
    double cpuSeconds = 0; // user + system time of the program, which a busy machine hardly moves
};

// In a forked child: becomes `program` with `args`, or ends with 127.
[[noreturn]] inline void execCli(std::vector<std::string> args, const std::string& program = kCli)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Waits for `pid`: its exit status, or 128 + the signal that ended it;
// `cpuSeconds`, when given, receives the time it ran on the processors.
inline int exitCodeOf(pid_t pid, double* cpuSeconds = nullptr)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (cpuSeconds)
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command line; `whileRunning` sees its pid and the first line of
// its standard error before the rest is read; `beforeExec` runs in the child.
inline Outcome runCli(std::vector<std::string> args, void (*whileRunning)(pid_t) = nullptr,
                      void (*beforeExec)() = nullptr, const std::string& program = kCli)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (beforeExec)
            beforeExec();
        execCli(args, program);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    if (whileRunning) {
        while (o.err.find('\n') == std::string::npos && (n = read(errPipe[0], buf, sizeof buf)) > 0)
            o.err.append(buf, static_cast<size_t>(n));
        whileRunning(pid);
    }
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
        o.err.append(buf, static_cast<size_t>(n));
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
        o.out.append(buf, static_cast<size_t>(n));
    close(outPipe[0]);
    close(errPipe[0]);
    o.exitCode = exitCodeOf(pid, &o.cpuSeconds);
    return o;
}

inline size_t filesIn(const std::filesystem::path& dir)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.is_regular_file();
    return n;
}

