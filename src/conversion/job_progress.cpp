/*
 * Gathers what a job's lanes have done into one consistent picture. begin() sizes the lanes,
 * follow() ties a runner's reports to one of them, the rows then report start, progress and end,
 * and end() unhooks the runners. One mutex guards lanes, totals and listener, and snapshot()
 * copies them out under it.
 */
#include "conversion/job_progress.h"

#include "conversion/engine_runner.h"

#include <algorithm>

void JobProgress::listen(JobProgressListener* listener)
{
    std::lock_guard lock(mutex_);
    listener_ = listener;
}

void JobProgress::begin(int lanes)
{
    std::lock_guard lock(mutex_);
    // Replaces the lanes of an earlier job, so no runner may still report into those. A count
    // below 1 gives one lane.
    lanes_.assign(static_cast<size_t>(std::max(lanes, 1)), Lane{this, false, {}});
    followed_.clear();
}

void JobProgress::follow(EngineRunner& runner, int lane)
{
    std::lock_guard lock(mutex_);
    runner.SetProgressCallback(&JobProgress::onEngineProgress, &lanes_.at(static_cast<size_t>(lane)));
    followed_.push_back(&runner);
}

void JobProgress::end()
{
    std::lock_guard lock(mutex_);
    for (EngineRunner* runner : followed_)
        runner->SetProgressCallback(nullptr, nullptr);
    followed_.clear();
}

void JobProgress::onEngineProgress(const ProgressReport* report, void* lane)
{
    auto* l = static_cast<Lane*>(lane);
    if (report && l)
        l->owner->rowEncoded(*l, report->encoded_time);
}

void JobProgress::rowStarted(int lane, size_t row)
{
    std::lock_guard lock(mutex_);
    Lane& l = lanes_.at(static_cast<size_t>(lane));
    l.running = true;
    l.row = RunningRow{row, 0};
}

void JobProgress::rowEncoded(Lane& lane, double seconds)
{
    JobProgressListener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The report gives the run's position so far, so it replaces the last value and is not
        // added to it.
        lane.row.encodedSeconds = seconds;
        listener = listener_;
    }
    // Called with the mutex free, so that the listener can call snapshot() without locking itself
    // out.
    if (listener)
        listener->rowReported();
}

void JobProgress::rowEnded(int lane, double rowSeconds, bool whole)
{
    JobProgressListener* listener = nullptr;
    size_t row = 0;
    {
        std::lock_guard lock(mutex_);
        Lane& l = lanes_.at(static_cast<size_t>(lane));
        l.running = false;
        row = l.row.row;
        // Same lock as the clearing of `running`: a snapshot counts the row either as running or
        // as done. With 600 s done, a 100 s row at 90 s shows 690, then 700.
        totals_.doneSeconds += rowSeconds;
        ++totals_.doneCount;
        listener = listener_;
    }
    if (listener)
        listener->rowEnded(row, whole);
}

JobSnapshot JobProgress::snapshot() const
{
    std::lock_guard lock(mutex_);
    JobSnapshot s;
    s.encodedSeconds = totals_.doneSeconds;
    s.selectedSeconds = totals_.selectedSeconds;
    s.doneCount = totals_.doneCount;
    s.lanes = static_cast<int>(lanes_.size());
    for (const Lane& l : lanes_)
        if (l.running) {
            s.encodedSeconds += l.row.encodedSeconds;
            s.running.push_back(l.row);
        }
    std::sort(s.running.begin(), s.running.end(),
              [](const RunningRow& a, const RunningRow& b) { return a.row < b.row; });
    return s;
}
