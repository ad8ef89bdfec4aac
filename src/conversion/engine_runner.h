// EngineRunner: turns a profile into the engine's argument vector and runs
// the engine once per output file, inside a guard that turns any exception
// leaving the engine into a failed job (JobControl::fail).
//
// The session's runner lives for the program's life; a job that converts
// rows side by side makes one more of its kind per lane for its length.
// Construction prepares the media libraries (a library message outside an
// engine run goes nowhere). A runner's operations run on one thread at a
// time (the conversion worker's, or its lane's), SetProgressCallback before
// its runs. Each run obeys the job's JobControl as its stop source. The
// runner owns its ParamList; the engine reads it only during StartWork.
//
// Results: EncodeItem, the two builders and StartWork return what the engine
// returned (0 done, -1 no input or output, -2 stopped, -3 transcoding failed),
// or 0 after a fault, when the JobControl says what happened.
// A processor fault (SIGSEGV, SIGFPE) is a signal on Linux, not an exception:
// it ends the process and is not caught here.
//
// The engine's progress reports pass through the runner on their way to
// the callback given to SetProgressCallback (the engine's 1e10 s before
// any output arrives as 0 s), so after each run the runner knows how many
// seconds of output the engine reported at its end. It also keeps the
// engine's last lines that explain the outcome, taken from the run's log;
// the log writes them to standard error as they come only when
// echoEngineMessages is set.
#pragma once

#include "engine/ffmpeg.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JobControl;
struct ProfileRecord;

// The engine's argument array: slot 0 holds the program name, slots
// 1..count-1 copies of the texts added, and the slot after them is null.
class ParamList {
public:
    static constexpr int kSlots = 100;
    static constexpr const char* kProgramName = "velmora";

    ParamList();

    // Appends a copy of `text`; refused (false) once the last slot before the
    // terminating null is taken.
    bool add(std::string_view text);
    // Empties slots 1..count-1; slot 0 stays.
    void clear();

    int count() const { return static_cast<int>(texts_.size()); }
    const std::string& slot(int index) const { return texts_.at(static_cast<size_t>(index)); }
    // argv for the engine, null after the last slot; valid until the next change.
    char** argv();

private:
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
};

// The engine's entry; tests put a fake behind it.
struct EngineEntryPoints {
    int (*run)(int argc, char** argv, const EngineRunHooks& hooks) = ffmpeg_run;
};

// Where one chapter's audio file stands on the album its title makes: track
// `number` of `count`, and the album and title it takes when the profile
// gives none. A number of 0 (whole titles) tags no track.
struct TrackTag {
    int number = 0;
    int count = 0;
    std::string album;
    std::string title;
};

// The thread count an engine run gets for the Threads setting: the engine's
// automatic count when absent, 0 or less, else the setting itself.
int engineThreadCount(std::optional<int> setting);

class EngineRunner {
public:
    // The runner follows `control`: every run obeys its Stop, and a fault
    // fails it. `control` outlives the runner.
    explicit EngineRunner(JobControl& control, EngineEntryPoints engine = {});
    ~EngineRunner() = default;
    EngineRunner(const EngineRunner&) = delete;
    EngineRunner& operator=(const EngineRunner&) = delete;

    // Appends `option` and `value`; an empty value leaves both out, so that
    // the next option is never taken for this one's value.
    void AddParam(std::string_view option, std::string_view value);
    // Appends an option that stands alone, or the output name.
    void AddParam(std::string_view option);
    void ClearParams();

    // Video for the types "mp4" and "wmv" (any case), audio for any other.
    int EncodeItem(const ProfileRecord& profile);
    int EncodeVideo(const ProfileRecord& profile);
    int EncodeAudio(const ProfileRecord& profile);
    int StartWork();

    void SetProgressCallback(ProgressCallback callback, void* context);

    const ParamList& params() const { return params_; }
    // The file the next run writes; set by the job driver before each item.
    std::string outputPath;
    // The next run's place on an album; set by the job driver before each item.
    TrackTag track;
    // The engine's thread count; any other than 1 is passed as "-threads"
    // before the output name (1 keeps the single loop's argument lists).
    int threads = 1;
    // Whether the engine's messages reach standard error as it writes them.
    bool echoEngineMessages = true;
    // The DVD hand-off lane (disc/dvd_hand_off.h) whose placeholder the
    // runs are given: each runner of runs that go on at once has its own.
    int handOffLane = 0;
    // Makes the runs pieces of a longer one: passed as "-segment" (and
    // "-segment_from", where the input's pictures begin before the piece's)
    // before the output name when not empty (engine/segment.h).
    std::string segment, segmentFrom;

    EngineEntryPoints entryPoints() const { return engine_; }

    // Seconds of output of the last run, as its last progress report gave.
    double encodedSeconds() const { return encodedSeconds_; }
    // The last run's engine lines that explain its outcome, oldest first.
    const std::vector<std::string>& engineLines() const { return engineLines_; }
    // Whether the last run ended by a fault (and so failed the job).
    bool faulted() const { return faulted_; }
    // Where the last run's piece stands in the longer run (with `segment`).
    const EngineSegmentReport& segmentReport() const { return segmentReport_; }

private:
    static void onProgress(const ProgressReport* report, void* runner);
    void appendParam(std::string_view text);
    void startBuild(const char* trace);
    void addTags(const ProfileRecord& profile);
    void addPictureRules(const ProfileRecord& profile);
    int finishAndRun(const ProfileRecord& profile);

    JobControl& control_;
    EngineEntryPoints engine_;
    ParamList params_;
    ProgressCallback callback_ = nullptr;
    void* callbackContext_ = nullptr;
    double encodedSeconds_ = 0;
    std::vector<std::string> engineLines_;
    bool faulted_ = false;
    EngineSegmentReport segmentReport_;
};

// Why the engine would not make a file of this profile's kind, naming the
// value ("size \"321x240\" is not a multiple of 2"); empty when it would.
std::string refusedProfileValue(const ProfileRecord& profile);
