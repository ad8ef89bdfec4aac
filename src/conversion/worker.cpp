#include "conversion/worker.h"

#include "conversion/engine_runner.h"
#include "conversion/job_result.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "engine/ffmpeg.h"

#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>

std::atomic<bool> workerIdle{true};

namespace {

uint32_t tickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The worker yields to every other program on the machine.
void runAtIdlePriority()
{
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

} // namespace

int progressPercent(double encodedSeconds, double selectedSeconds)
{
    long long e = static_cast<long long>(std::trunc(encodedSeconds));
    long long t = static_cast<long long>(std::trunc(selectedSeconds));
    long long percent;
    if (t > 0)
        percent = e * 100 / t;
    else // under a second in all: whole seconds cannot measure it
        percent = selectedSeconds > 0 ? static_cast<long long>(encodedSeconds * 100 / selectedSeconds) : 0;
    return static_cast<int>(percent > 100 ? 100 : (percent < 0 ? 0 : percent));
}

std::string progressStatus(double encodedSeconds, double selectedSeconds, uint32_t elapsedSeconds)
{
    return "Encoded Time: " + formatDuration(std::trunc(encodedSeconds)) + " / " +
           formatDuration(std::trunc(selectedSeconds)) + "    Elapsed Time: " + formatDuration(elapsedSeconds);
}

ConversionWorker::ConversionWorker(Job& job, ProgressView& view) : job_(job), view_(view) {}

ConversionWorker::~ConversionWorker()
{
    stop();
    join();
}

void ConversionWorker::start()
{
    JobResult = kJobFinished;
    job_.runner.SetProgressCallback(&ConversionWorker::OnEngineProgress, this);
    startTick_ = tickCount();
    thread_ = std::thread([this] { run(); });
}

void ConversionWorker::run()
{
    runAtIdlePriority();
    workerIdle = false;
    RunJob(job_);
    finished_ = true;
    view_.endProgress(100);
    dvdreader_close_reader();
    workerIdle = true;
}

void ConversionWorker::OnEngineProgress(const ProgressReport* report, void* context)
{
    if (!report || !context || workerIdle)
        return;
    static_cast<ConversionWorker*>(context)->report(*report);
}

void ConversionWorker::report(const ProgressReport& report)
{
    uint32_t elapsed = (tickCount() - startTick_) / 1000;
    double encoded = jobTotals.doneSeconds + report.encoded_time;
    int percent = progressPercent(encoded, jobTotals.selectedSeconds);
    view_.showPercent(percent, std::to_string(percent) + "%");
    view_.showStatus(progressStatus(encoded, jobTotals.selectedSeconds, elapsed));
    waitWhilePaused();
    // A run clears the engine's stop flag as it starts: a Stop that came
    // while this run was being set up is raised again.
    if (JobResult == kJobStopped)
        job_.runner.RequestStop();
}

void ConversionWorker::waitWhilePaused()
{
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_; });
}

void ConversionWorker::pause()
{
    if (finished_)
        return;
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void ConversionWorker::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    resumed_.notify_all();
}

bool ConversionWorker::paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void ConversionWorker::stop()
{
    if (finished_ || !thread_.joinable())
        return;
    // Mark the stop before a paused worker goes on, so that it cannot start
    // the next row first.
    JobResult = kJobStopped;
    job_.runner.RequestStop();
    resume();
}

void ConversionWorker::join()
{
    if (thread_.joinable())
        thread_.join();
}
