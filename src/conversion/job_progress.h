// JobProgress: how far a job has come. The rows tell it as they run, each
// from the thread that runs it, and whoever shows the job (the worker) reads
// it from any thread. A row runs in a lane: lane 0 when the job converts one
// row at a time, lanes 0 to K - 1 when it converts K side by side. While a
// row runs its lane holds the row's place in the job and the seconds its
// engine run has encoded; when it ends, its seconds join the done rows' in
// the job's JobTotals, which this object alone changes while the rows run.
//
// The listener hears of every progress report and every row's end on the
// thread that told it, possibly on several threads at once; it puts its own
// order on what it does. Set it before the rows start and clear it once they
// have ended.
#pragma once

#include "conversion/job.h"

#include <cstddef>
#include <mutex>
#include <vector>

class EngineRunner;
struct ProgressReport;

class JobProgressListener {
public:
    virtual ~JobProgressListener() = default;
    // A running row's engine run reported how much it has encoded.
    virtual void rowReported() = 0;
    // Row `row` (its place in the job) has ended; `whole` when its file was
    // made whole (not failed, not cut short, not stopped before it began).
    virtual void rowEnded(size_t row, bool whole) = 0;
};

// A row being converted: its place in the job and what it has encoded so far.
struct RunningRow {
    size_t row = 0;
    double encodedSeconds = 0;
};

struct JobSnapshot {
    double encodedSeconds = 0; // the done rows' seconds plus every running row's encoded seconds
    double selectedSeconds = 0;
    int doneCount = 0;
    int lanes = 1;                // rows the job converts at once
    std::vector<RunningRow> running; // in the order of the job's rows
};

class JobProgress {
public:
    explicit JobProgress(JobTotals& totals) : totals_(totals) {}
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    void listen(JobProgressListener* listener);

    // The job's rows are about to run in `lanes` lanes (after GetSelectedInfo).
    void begin(int lanes);
    // Makes `runner`'s progress reports those of lane `lane`'s row. The
    // runner reports to no one once the job has ended (end()).
    void follow(EngineRunner& runner, int lane);
    void end();

    void rowStarted(int lane, size_t row);
    // The row's engine run ended: `rowSeconds` (its range's length) join the
    // done rows' whatever became of it.
    void rowEnded(int lane, double rowSeconds, bool whole);

    JobSnapshot snapshot() const;

private:
    struct Lane {
        JobProgress* owner = nullptr;
        bool running = false;
        RunningRow row;
    };
    static void onEngineProgress(const ProgressReport* report, void* lane);
    void rowEncoded(Lane& lane, double seconds);

    JobTotals& totals_;
    mutable std::mutex mutex_;
    std::vector<Lane> lanes_; // sized by begin(), so that a runner's pointer to its lane holds
    std::vector<EngineRunner*> followed_;
    JobProgressListener* listener_ = nullptr;
};
