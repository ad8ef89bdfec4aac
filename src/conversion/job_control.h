// JobControl: the one holder of a job's Stop, Pause and result. The front
// end asks it to stop or pause (user-interface thread), the engine runner
// marks a fault (worker thread), the job loop asks it whether to go on
// between rows, and the worker waits in it while paused. It is also the stop
// source of every engine run of the job: the runs ask it, from their own
// threads, whether the job was stopped.
#pragma once

#include "engine/ffmpeg.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

inline constexpr int kJobFinished = 0; // also: still running
inline constexpr int kJobStopped = 1;
inline constexpr int kJobFailed = 3;

class JobControl final : public EngineStopSource {
public:
    // A new job: running. A pause asked for before the start holds it at
    // its first progress report.
    void begin();
    // Marks the job stopped, which the running engine sees after its current
    // packet, and lets a paused worker go on.
    void stop();
    // A fault escaped the engine: the job ends after its current row.
    void fail();

    int result() const { return result_; }
    bool stopped() const { return result_ == kJobStopped; }
    // True while no Stop or fault has ended the job.
    bool goingOn() const { return result_ == kJobFinished; }
    bool stop_requested() const override { return stopped(); }

    void pause();
    void resume();
    bool paused() const;
    // Returns once the job is not paused.
    void waitWhilePaused();

private:
    std::atomic<int> result_{kJobFinished};
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
};
