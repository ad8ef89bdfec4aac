// The conversion job: converts a list of rows (a whole program chain, or one
// chapter of it) to one output file each and reports one of three outcomes.
// With one lane (Threads 1, one row, ...) the rows go one after the other in
// list order; with more (side_by_side.h) several go at once, started in list
// order. The session builds the job from the rows the user checked; a front
// end shows the progress (job_progress.h) while the worker runs RunJob.
//
// RunJob, GetSelectedInfo and planRow run on the conversion worker thread,
// convertRow on the thread of the row's lane; nothing changes the opened
// disc, the profile or the output folder while a job runs.
#pragma once

#include "conversion/engine_runner.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class DvdReader;
class JobControl;
class JobProgress;
struct OpenedDisc;
struct ProfileRecord;
struct TitleModel;
enum class NoticeIcon;

struct JobTotals {
    int selectedCount = 0;
    double selectedSeconds = 0;
    int doneCount = 0;
    double doneSeconds = 0;
};

// One output file: a whole program chain (chapter -1) or one chapter.
struct JobRow {
    int titleSet = 0;
    int pgc = 0;
    int chapter = -1;

    bool operator==(const JobRow&) const = default;
};

// A row whose file was not made, or not made whole, and why.
struct RowFailure {
    std::string output;
    std::string reason;

    bool operator==(const RowFailure&) const = default;
};

// The output a Stop cut short, whole up to the stop. It never replaces a
// file: it takes its final name only when that was free, else it lies
// beside it (PendingOutput::commitStopped) and the older file stays.
struct CutShortFile {
    std::string path;      // the cut file as kept
    std::string olderKept; // the final name whose older file stayed; empty when the cut file took it

    bool operator==(const CutShortFile&) const = default;
};

// What one job works on, and what it found.
struct Job {
    OpenedDisc& disc;
    const ProfileRecord& profile;
    const std::string& outputFolder;
    JobControl& control;
    EngineRunner& runner;
    JobTotals& totals;
    JobProgress& progress;
    std::vector<JobRow> rows;
    // The rows that failed, in job order. A failed row leaves no new file.
    std::vector<RowFailure> failures;
    // The outputs a Stop cut short, in job order.
    std::vector<CutShortFile> cutShort;
    // Rows made whole but for what the disc would not give ("<n> unreadable
    // sectors skipped near 00:01:05 ..."), in job order.
    std::vector<RowFailure> notes;
};

// The row's range within its PGC, in seconds.
void rowRange(DvdReader& reader, const JobRow& row, double& start, double& end);

// Why the job cannot start, or empty: no rows, a profile of an unknown
// type, or a profile value the engine refuses.
std::string jobRefusal(const Job& job);

// The number and the seconds of the job's rows.
void GetSelectedInfo(Job& job);
// Converts the rows while the job's control says to go on, after clearing
// the output folder of new files that dead runs left (removeStaleOutputs).
// Whoever starts the job begins its control first (ConversionWorker::start),
// so a Stop that comes before the idle-priority worker reaches the rows
// still holds.
void RunJob(Job& job);

// One row as its lane converts it: all that is read from the disc for it,
// read beforehand, so that the lane needs nothing of the DVD reader.
struct RowPlan {
    size_t index = 0; // in job.rows
    JobRow row;
    double start = 0, end = 0; // the range in its PGC, in seconds
    std::string output;        // the final name
    TrackTag track;
    int subtitle = 0, audio = 0; // the PGC's choices
};
RowPlan planRow(Job& job, size_t index);

// Where a row's engine run goes: the runner, and the hand-off lane its
// DVD input reads through, which is also its lane in the job's progress.
struct RowLane {
    EngineRunner& runner;
    int index = 0;
};

// What became of a row's file.
struct RowOutcome {
    int result = 0; // the engine's
    std::optional<RowFailure> failure;
    std::optional<CutShortFile> cutShort;
    std::optional<RowFailure> note;
    bool whole() const { return result == 0 && !failure; }
};

// Converts one row (chapter -1: the whole program chain) into a new file
// that replaces the output only when the run ended well; a stopped run's
// file is kept without replacing anything (see CutShortFile).
RowOutcome convertRow(const Job& job, RowLane lane, const RowPlan& plan);
// Adds the row's failure, cut-short file and note to the job's.
void recordRow(Job& job, const RowOutcome& outcome);

// A row whose output falls short of its range by more than 2 s and 5 %
// failed; the reason, or empty.
std::string shortfall(double encodedSeconds, double rangeSeconds);

// The output path of a row: folder + "/" + base name + extension.
std::string outputPathOf(const TitleModel& titles, const std::string& folder, int titleSet, int pgc, int chapter);

// Creates the folder and its missing parents. Empty, or why the folder
// cannot hold the outputs.
std::string PrepareOutputFolder(const std::string& path);

// The front end of a job: shows the progress while the worker runs the job,
// and returns 100 once the worker has ended.
class JobFront {
public:
    virtual ~JobFront() = default;
    virtual int runWithProgress(Job& job) = 0;
};

// The outcome message of a job that has ended: the result's message, then
// each cut-short file of a stopped job ("<file> is cut short at the stop.",
// naming the older file it left alone), one line per failed row
// ("<output>: <reason>"), then one per row with a note.
struct JobOutcome {
    std::string text;
    NoticeIcon icon;
    bool finished; // every row converted, nothing stopped or failed
};
JobOutcome jobOutcome(int jobResult, const std::vector<RowFailure>& failures,
                      const std::vector<CutShortFile>& cutShort, const std::vector<RowFailure>& notes = {});
