/*
 * Runs one job on a thread of its own and turns the job's progress reports into calls of the view.
 * Reports arrive on the converting threads, pass one at a time through a mutex, and then hold
 * their thread while the job is paused. Two atomic flags mark the phases: reports count only while
 * the job runs, and pause and stop have no effect once it has finished.
 */
#include "conversion/worker.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"

#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>

namespace {

uint32_t tickCount()
{
    using namespace std::chrono;
    // The count wraps after about 49.7 days, but the unsigned difference of two counts stays right
    // across one wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The worker yields to every other program on the machine.
void runAtIdlePriority()
{
    // The idle class takes priority 0, which the zeroed struct gives. Threads started from this
    // one inherit the class by default, so lanes yield as well.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

} // namespace

int progressPercent(double encodedSeconds, double selectedSeconds)
{
    // Both times lose their fractions first: 59.9 of 120.5 seconds counts as 59 * 100 / 120 = 49.
    // With 0.3 of 0.5 seconds the total truncates to 0, and the fractional branch gives 60.
    long long e = static_cast<long long>(std::trunc(encodedSeconds));
    long long t = static_cast<long long>(std::trunc(selectedSeconds));
    long long percent;
    if (t > 0)
        percent = e * 100 / t;
    else // under a second in all: whole seconds cannot measure it
        percent = selectedSeconds > 0 ? static_cast<long long>(encodedSeconds * 100 / selectedSeconds) : 0;
    return static_cast<int>(percent > 100 ? 100 : (percent < 0 ? 0 : percent));
}

std::string progressStatus(double encodedSeconds, double selectedSeconds, uint32_t elapsedSeconds,
                           int filesBeingWritten)
{
    std::string text = "Encoded Time: " + formatDuration(std::trunc(encodedSeconds)) + " / " +
                       formatDuration(std::trunc(selectedSeconds)) + "    Elapsed Time: " +
                       formatDuration(elapsedSeconds);
    if (filesBeingWritten > 0)
        text += "    Writing " + std::to_string(filesBeingWritten) + (filesBeingWritten == 1 ? " file" : " files");
    return text;
}

std::optional<double> jobTimeLeft(double elapsedSeconds, int percent)
{
    constexpr double kKnownAfterSeconds = 5;
    // The lower bound on the percentage also keeps the division below from dividing by zero.
    if (elapsedSeconds < kKnownAfterSeconds || percent < 1 || percent >= 100)
        return std::nullopt;
    // 60 seconds spent at 25 % leave 60 * 75 / 25 = 180.
    return elapsedSeconds * (100 - percent) / percent;
}

ConversionWorker::ConversionWorker(Job& job, ProgressView& view) : job_(job), view_(view) {}

ConversionWorker::~ConversionWorker()
{
    stop();
    join();
}

void ConversionWorker::start()
{
    job_.control.begin();
    // Listener and start tick are set before the thread exists, so its first report finds both.
    job_.progress.listen(this);
    startTick_ = tickCount();
    thread_ = std::thread([this] { run(); });
}

void ConversionWorker::run()
{
    runAtIdlePriority();
    running_ = true;
    RunJob(job_);
    running_ = false;
    job_.progress.listen(nullptr); // the worker goes; the job's progress stays
    dvdreader_close_reader(job_.disc.reader);
    // Set after the reader is closed and before the view hears of the end, so a front end reacting
    // to endProgress already sees finished() as true.
    finished_ = true;
    view_.endProgress(100);
}

void ConversionWorker::rowReported()
{
    if (!running_)
        return;
    {
        // The snapshot is taken under the lock as well; otherwise a lane could show older figures
        // after another lane's newer ones.
        std::lock_guard one(viewCalls_);
        JobSnapshot now = job_.progress.snapshot();
        uint32_t elapsed = (tickCount() - startTick_) / 1000;
        int percent = progressPercent(now.encodedSeconds, now.selectedSeconds);
        int writing = now.lanes > 1 ? static_cast<int>(now.running.size()) : 0;
        view_.showPercent(percent, std::to_string(percent) + "%");
        view_.showStatus(progressStatus(now.encodedSeconds, now.selectedSeconds, elapsed, writing));
    }
    // Waits outside the lock: a paused lane that held it would block the other lanes' reports and
    // their rowDone calls.
    job_.control.waitWhilePaused();
}

void ConversionWorker::rowEnded(size_t row, bool whole)
{
    if (!running_)
        return;
    std::lock_guard one(viewCalls_);
    view_.rowDone(row, whole);
}

void ConversionWorker::pause()
{
    if (!finished_)
        job_.control.pause();
}

void ConversionWorker::resume()
{
    job_.control.resume();
}

bool ConversionWorker::paused() const
{
    return job_.control.paused();
}

void ConversionWorker::stop()
{
    // A worker that was never started has no joinable thread, so the destructor can call this
    // without touching the job's control.
    if (!finished_ && thread_.joinable())
        job_.control.stop();
}

void ConversionWorker::join()
{
    if (thread_.joinable())
        thread_.join();
}
