// The conversion worker: one thread per job, at the idle scheduling class,
// that runs RunJob while a progress view shows the job's percentage and the
// encoded and elapsed times. The view is told on the thread of the row that
// reported (the worker's, or a lane's when rows go side by side), one call
// at a time, and must itself carry the change over to its own thread (the
// desktop dialog waits for the user-interface thread; the command line
// prints). It may read the job's progress (job_progress.h) meanwhile.
//
// pause(), resume() and stop() hand on to the job's JobControl: a pause
// holds the worker (and every lane) at its next progress report; stop()
// marks the job stopped, which every running engine obeys after its current
// packet (a run that has not started yet stops before its first), and lets a
// paused worker go on. All three are called from the user-interface thread and
// do nothing once the worker has finished.
//
// The worker's last act is endProgress(100): a front end that waits for it
// may then join at once. The destructor stops an unfinished job and joins:
// a view that waits for its own thread in its calls would never be answered
// by a thread blocked in that join, so such a view hands its calls over
// without waiting, or its front end keeps serving them until endProgress.
#pragma once

#include "conversion/job.h"
#include "conversion/job_progress.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ProgressView {
public:
    virtual ~ProgressView() = default;
    // Bar position (0..100) and the text painted over it.
    virtual void showPercent(int percent, const std::string& barText) = 0;
    virtual void showStatus(const std::string& text) = 0;
    // Row `row` of the job has ended, its file made whole or not.
    virtual void rowDone(size_t /*row*/, bool /*whole*/) {}
    // The job is over: the view closes with `result` (100).
    virtual void endProgress(int result) = 0;
};

// The percentage of the job done: E * 100 / T in whole seconds, at most
// 100. A job of less than one second counts in fractions of a second.
int progressPercent(double encodedSeconds, double selectedSeconds);
// "Encoded Time: %s / %s    Elapsed Time: %s", and "    Writing N files"
// after it while a job of rows side by side writes N files (0: one row at a
// time, nothing added).
std::string progressStatus(double encodedSeconds, double selectedSeconds, uint32_t elapsedSeconds,
                           int filesBeingWritten = 0);
// The seconds a job has left at its rate so far, once it has run a few
// seconds and made some progress; none before and at 100 %.
std::optional<double> jobTimeLeft(double elapsedSeconds, int percent);

class ConversionWorker : private JobProgressListener {
public:
    ConversionWorker(Job& job, ProgressView& view);
    ~ConversionWorker();
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    // Begins the job's control, listens to the job's progress and starts
    // the thread.
    void start();
    void pause();
    void resume();
    void stop();
    bool paused() const;
    bool finished() const { return finished_; }
    // Waits for the thread to end.
    void join();

private:
    void run();
    // The job's progress: reports that come while the worker is not
    // running its job are ignored.
    void rowReported() override;
    void rowEnded(size_t row, bool whole) override;

    Job& job_;
    ProgressView& view_;
    std::mutex viewCalls_; // one call of the view at a time
    std::thread thread_;
    uint32_t startTick_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
};
