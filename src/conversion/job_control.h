// JobControl: the one holder of a job's Stop, Pause and result. The front
// end asks it to stop or pause (user-interface thread), the engine runner
// marks a fault (worker thread), the job loop asks it whether to go on
// between rows, and the worker waits in it while paused. The engine's own
// stop flag follows it: stop() raises it through the hook the runner
// registers, and the worker raises it again at each progress report of a
// stopped job, since every engine run clears that flag as it starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

inline constexpr int kJobFinished = 0; // also: still running
inline constexpr int kJobStopped = 1;
inline constexpr int kJobFailed = 3;

class JobControl {
public:
    // A new job: running. A pause asked for before the start holds it at
    // its first progress report.
    void begin();
    // Marks the job stopped, lets a paused worker go on and asks the running
    // engine to stop after its current packet.
    void stop();
    // A fault escaped the engine: the job ends after its current row.
    void fail();

    int result() const { return result_; }
    bool stopped() const { return result_ == kJobStopped; }
    // True while no Stop or fault has ended the job.
    bool goingOn() const { return result_ == kJobFinished; }

    void pause();
    void resume();
    bool paused() const;
    // Returns once the job is not paused.
    void waitWhilePaused();

    // How the engine is asked to stop; set by the runner.
    void setEngineStop(std::function<void()> engineStop);
    // Raises the engine's flag again when the job is stopped.
    void keepEngineStopped();

private:
    std::atomic<int> result_{kJobFinished};
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
    std::function<void()> engineStop_;
};
