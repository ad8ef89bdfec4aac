// The conversion job: every checked title row of the title list becomes
// one output file; under an unchecked title row, each checked chapter row
// becomes a file of its own, in list order. The Start command (OnStart)
// checks and prepares, a front end shows the progress while the worker
// runs RunJob, and the outcome is one of three messages.
//
// RunJob, GetSelectedInfo and ConvertItem run on the conversion worker
// thread; nothing changes the title list, the title model, the profile
// table or outputFolder while a job runs. OnStart runs on the
// user-interface thread (the command line's main thread).
#pragma once

#include <string>
#include <vector>

class DesktopServices;
class EngineRunner;
class TreeListModel;
enum class NoticeIcon;

struct JobTotals {
    int selectedCount = 0;
    double selectedSeconds = 0;
    int doneCount = 0;
    double doneSeconds = 0;
};

extern JobTotals jobTotals;

// What one job works on.
struct Job {
    const TreeListModel& list;
    EngineRunner& runner;
    // Output paths of the rows whose engine run failed or faulted, in job order.
    std::vector<std::string> failedOutputs;
};

void GetSelectedInfo(const TreeListModel& list, JobTotals& totals);
// Converts the selected rows while JobResult stays kJobFinished. Whoever
// starts the job sets JobResult first (ConversionWorker::start), so a Stop
// that comes before the idle-priority worker reaches the rows still holds.
void RunJob(Job& job);
// Converts one row (chapter -1: the whole program chain). Returns the
// engine's result.
int ConvertItem(Job& job, int titleSet, int pgc, int chapter);

// The output path of a row: outputFolder + "/" + base name + extension.
std::string outputPathOf(int titleSet, int pgc, int chapter);

// Creates the folder and its missing parents; failures are left for the
// engine runs to meet.
void PrepareOutputFolder(const std::string& path);

// The front end of a job: shows the progress while the worker runs the job,
// and returns 100 once the worker has ended.
class JobFront {
public:
    virtual ~JobFront() = default;
    virtual int runWithProgress(Job& job) = 0;
};

// The Start command: refuses without a disc or profile (with a message),
// takes the output folder, keeps the screen saver off while the front end
// runs the job, shows the outcome and, for a finished job that asked for
// it, powers the computer off.
void OnStart(const std::string& outputBoxText, bool shutdownWhenDone, Job& job, JobFront& front,
             DesktopServices& desktop);

// The outcome message of a job that has ended.
struct JobOutcome {
    std::string text;
    NoticeIcon icon;
    bool finished; // every row converted, nothing stopped or failed
};
JobOutcome jobOutcome(int jobResult, const std::vector<std::string>& failedOutputs);
