#include "conversion/job_control.h"

void JobControl::begin()
{
    result_ = kJobFinished;
}

void JobControl::stop()
{
    // Marked before a paused worker goes on, so that it cannot start the
    // next row first.
    result_ = kJobStopped;
    resume();
}

void JobControl::fail()
{
    result_ = kJobFailed;
}

void JobControl::pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void JobControl::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    resumed_.notify_all();
}

bool JobControl::paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void JobControl::waitWhilePaused()
{
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_; });
}
