// The messages of one engine run. Every message the engine writes goes
// through engine_message (run_context.h) into its run's EngineLog, and so
// does every library message (av_log) issued on a thread of the run.
//
// The log keeps the last few KiB of the engine's own text, which is what
// explains a failed run, apart from the libraries' lines; with `echo` set it
// also writes every message to standard error as it comes. Any thread may add
// to a log; the texts are read once the run is over.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

enum class MessageOrigin { Engine, Library };

class EngineLog {
public:
    explicit EngineLog(bool echo) : echo_(echo) {}
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    void add(MessageOrigin origin, std::string_view text);

    // The engine's own messages, the last few KiB of them.
    std::string engine_text() const;
    // The libraries' messages, the last few KiB of them.
    std::string library_text() const;

private:
    const bool echo_;
    mutable std::mutex mutex_;
    std::string engine_, library_;
};
