/*
 * Rows are planned one after another on the calling thread, handed to the lanes through a shared
 * counter, and recorded in row order once the lanes have been joined. The thread split comes
 * first, because its lane count decides how many engine runners are built. A row's outcome has a
 * slot of its own, written by the one lane that took the row, so the results need no lock.
 */
#include "conversion/side_by_side.h"

#include "conversion/engine_runner.h"
#include "conversion/job.h"
#include "conversion/job_control.h"
#include "conversion/job_progress.h"
#include "disc/dvd_hand_off.h"
#include "platform/trace.h"
#include "profiles/profiles.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

RowSplit splitThreads(int threads, const ProfileRecord& profile, size_t rows)
{
    int most = static_cast<int>(std::min<size_t>({static_cast<size_t>(std::max(threads, 1)), rows,
                                                   static_cast<size_t>(kDvdHandOffLanes)}));
    // With 8 threads, 3 video rows and enough hand-off lanes, this gives 3 lanes of 8 / 3 = 2
    // threads; the remainder goes unused. No rows at all also ends here, which keeps the division
    // below from dividing by zero.
    if (most <= 1)
        return {1, threads};
    return {most, isAudioType(profile.type) ? 1 : threads / most};
}

namespace {

// What the lanes share: the rows, planned beforehand, and what became of each.
class SideBySide {
public:
    SideBySide(Job& job, RowSplit split) : job_(job)
    {
        for (size_t i = 0; i < job.rows.size(); ++i)
            plans_.push_back(planRow(job, i)); // the DVD reader is the worker thread's
        // Sized before a lane starts: the lanes write their slots without a lock, so the vector
        // must not grow under them.
        outcomes_.resize(plans_.size());
        job.progress.begin(split.lanes);
        for (int lane = 0; lane < split.lanes; ++lane) {
            EngineRunner& runner = runners_.emplace_back(job.control, job.runner.entryPoints());
            runner.threads = split.runThreads;
            runner.echoEngineMessages = job.runner.echoEngineMessages;
            job.progress.follow(runner, lane);
        }
    }

    void run()
    {
        std::vector<std::thread> lanes;
        for (int lane = 1; lane < static_cast<int>(runners_.size()); ++lane) {
            try {
                lanes.emplace_back([this, lane] { runLane(lane); });
            } catch (const std::system_error&) {
                traceLine(0, "Encoder: lane %d cannot start; the others go on\n", lane);
                break;
            }
        }
        // The calling thread works as a lane too, so the rows get converted even when no other
        // thread could start.
        runLane(0);
        for (std::thread& lane : lanes)
            lane.join();
        job_.progress.end();
        for (int lane = 1; lane < static_cast<int>(runners_.size()); ++lane)
            removeInputPlaceholder(lane);
        // An empty slot is a row no lane took before the job was stopped; it is not recorded.
        for (size_t i = 0; i < plans_.size(); ++i)
            if (outcomes_[i])
                recordRow(job_, *outcomes_[i]);
    }

private:
    void runLane(int lane)
    {
        RowLane place{runners_[static_cast<size_t>(lane)], lane};
        for (;;) {
            // The wait comes before the check, so a job stopped while paused ends here without
            // taking another row.
            job_.control.waitWhilePaused();
            if (!job_.control.goingOn())
                return;
            // The atomic increment gives each row to one lane; a lane that draws a number past the
            // end is done.
            size_t i = next_++;
            if (i >= plans_.size())
                return;
            job_.progress.rowStarted(lane, i);
            outcomes_[i] = convertRow(job_, place, plans_[i]);
            job_.progress.rowEnded(lane, plans_[i].end - plans_[i].start, outcomes_[i]->whole());
        }
    }

    Job& job_;
    std::vector<RowPlan> plans_;
    std::vector<std::optional<RowOutcome>> outcomes_; // each written by the lane that ran its row
    std::deque<EngineRunner> runners_;                // by lane; a runner cannot move
    std::atomic<size_t> next_{0};
};

} // namespace

void convertSideBySide(Job& job, RowSplit split)
{
    SideBySide(job, split).run();
}
