// EngineMessages: what the engine writes to standard error during one run.
// While it lives, fd 2 goes into a pipe that a reader thread drains: it
// hands each byte on to the former standard error when `echo` is set, and
// keeps the last few KiB, from which explaining() picks the lines that say
// why a run failed. fd 2 is the process's: anything another thread writes
// there meanwhile passes the same way.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EngineMessages {
public:
    explicit EngineMessages(bool echo);
    // Puts standard error back once the reader has drained the pipe.
    ~EngineMessages();
    EngineMessages(const EngineMessages&) = delete;
    EngineMessages& operator=(const EngineMessages&) = delete;

    // Puts standard error back and returns the kept text.
    std::string finish();

private:
    void drain(int from, bool echo);

    int saved_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string tail_;
    bool finished_ = false;
};

// The last lines of `messages` (at most `count`) that explain an outcome:
// without the summary and stream-mapping lines every run prints.
std::vector<std::string> explainingLines(const std::string& messages, size_t count);
