// The messages of one engine run. Every message the engine writes goes
// through engine_message into its run's EngineLog, and so does every library
// message (av_log) issued on a thread of the run: the one process-wide log
// callback finds the run by the thread (RunThread marks the run's threads) or,
// on the libraries' own threads, by the codec context that speaks.
//
// The log keeps the last few KiB of the engine's own text, which is what
// explains a failed run, apart from the libraries' lines; with `echo` set it
// also writes every message to standard error as it comes. Any thread may add
// to a log; the texts are read once the run is over.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>

struct RunContext;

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

// The one way the engine says something: printf-style, into the run's log.
void engine_message(const RunContext& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "<what>: <the system's text for errno>", as perror says it.
void engine_system_error(const RunContext& run, const char* what);

// Marks the calling thread as one of `run`'s for as long as it lives, so that
// the library messages issued on it reach that run's log.
class RunThread {
public:
    explicit RunThread(const RunContext& run);
    ~RunThread();
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

private:
    const RunContext* previous_;
};

// The process-wide av_log callback (installed by engine_initialise).
void engine_library_log(void* avcl, int level, const char* format, va_list args);
