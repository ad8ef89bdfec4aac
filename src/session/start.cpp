/*
 * Turns the checked rows into a job, refuses it when its outputs cannot be written, and otherwise
 * hands it to the front end to run. OnStart goes from the cheap checks (disc, profile) to the
 * job's own refusal and then the output folder, and the first refusal ends it. Existing files,
 * clashing names and overlong names are all found from paths made by outputPathOf, so these checks
 * agree on what a row is called.
 */
#include "session/start.h"

#include "conversion/output_file.h"
#include "platform/desktop.h"
#include "platform/notice.h"
#include "session/row_choice.h"
#include "session/session.h"
#include "session/title_rows.h"

#include <filesystem>
#include <optional>
#include <set>
#include <utility>

namespace {

// The path of every row's output in `folder`, in job order.
std::vector<std::string> outputPaths(const TitleModel& titles, const std::vector<JobRow>& rows,
                                     const std::string& folder)
{
    std::vector<std::string> paths;
    for (const JobRow& row : rows)
        paths.push_back(outputPathOf(titles, folder, row.titleSet, row.pgc, row.chapter));
    return paths;
}

bool somethingAt(const std::string& path)
{
    // The link itself is looked at, not its target, so a dangling symbolic link counts as
    // something there. A lookup that fails for a reason other than a missing path, such as a
    // denied folder, also counts as present.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Two rows given the same name would write one file, the second replacing
// the first: the first path that more than one row writes.
std::optional<std::string> sharedOutputPath(const Job& job)
{
    std::set<std::string> paths;
    // Paths are compared as exact strings. For rows writing a, b and a, the third insert finds a
    // in the set already, and a is returned.
    for (const std::string& path : outputPaths(job.disc.titles, job.rows, job.outputFolder))
        if (!paths.insert(path).second)
            return path;
    return std::nullopt;
}

// The first output name, extension included, that the folder's file system
// cannot hold, with the most bytes it allows.
std::optional<std::pair<std::string, size_t>> overlongName(const Job& job)
{
    const size_t most = maxFileNameBytes(job.outputFolder);
    for (const std::string& path : outputPaths(job.disc.titles, job.rows, job.outputFolder)) {
        // The size compared is in bytes, so a UTF-8 name with accented letters reaches the limit
        // with fewer characters than a plain one.
        std::string name = std::filesystem::path(path).filename().string();
        if (name.size() > most)
            return std::make_pair(name, most);
    }
    return std::nullopt;
}

// Why the job cannot write its outputs into `folder` (the job's output
// folder), or empty; creates the folder.
std::string outputRefusal(const Job& job, const std::string& outputBoxText, std::string& folder)
{
    // These two refusals return before the folder is assigned, so the caller's earlier output
    // folder survives them.
    if (outputBoxText.empty())
        return "Please choose an output folder.";
    if (outputBoxText.size() > kMaxOutputFolder)
        return "The output folder is longer than " + std::to_string(kMaxOutputFolder) + " characters.";
    // Assigned before the checks below, which build their paths from the job's output folder. A
    // refusal from here on leaves the new folder in place.
    folder = jobOutputFolder(outputBoxText);
    if (std::optional<std::string> shared = sharedOutputPath(job))
        return *shared + " would be written by more than one checked row. Please give each row its own name!";
    // Comes after the clash check, so two rows with one name are refused without a folder being
    // made for them.
    if (std::string prepared = PrepareOutputFolder(folder); !prepared.empty())
        return prepared;
    // The limit belongs to the folder's file system, so it is asked for once the folder has been
    // prepared.
    if (auto overlong = overlongName(job))
        return "The file name " + overlong->first + " is longer than the " + std::to_string(overlong->second) +
               " bytes the output folder's file system allows. Please give it a shorter name!";
    return {};
}

} // namespace

std::string jobOutputFolder(const std::string& outputBoxText)
{
    std::string folder = outputBoxText;
    // With /home/me as the working folder, "videos/" loses its slash and becomes
    // "/home/me/videos". A lone "/" becomes empty, and the absolute step then leaves it so.
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // Outputs are named by absolute paths.
    if (!folder.empty() && folder.front() != '/')
        folder = std::filesystem::absolute(folder).string();
    return folder;
}

std::vector<std::string> existingOutputFiles(const Session& session, const std::string& outputBoxText)
{
    std::vector<std::string> existing;
    if (outputBoxText.empty())
        return existing;
    // The box text goes through jobOutputFolder as in OnStart, so the paths tested are those a job
    // started with the same text and ticks would use.
    for (const std::string& path :
         outputPaths(session.disc.titles, selectedRows(session.titleRows), jobOutputFolder(outputBoxText)))
        if (somethingAt(path))
            existing.push_back(path);
    return existing;
}

std::vector<std::string> skipExistingOutputFiles(Session& session, const std::string& outputBoxText)
{
    std::vector<std::string> skipped;
    if (outputBoxText.empty())
        return skipped;
    std::string folder = jobOutputFolder(outputBoxText);
    // The loop runs over a list of rows taken beforehand, so unticking a row in the model does not
    // disturb it.
    for (const JobRow& row : selectedRows(session.titleRows)) {
        std::string path = outputPathOf(session.disc.titles, folder, row.titleSet, row.pgc, row.chapter);
        if (!somethingAt(path))
            continue;
        uncheckJobRow(session, row);
        skipped.push_back(path);
    }
    return skipped;
}

Job makeJob(Session& session)
{
    // The values match Job's members by position, so their order must follow that struct. The rows
    // are collected here, and ticks changed afterwards do not reach the job.
    return Job{session.disc,
               session.profiles.current(),
               session.settings.outputFolder,
               session.control,
               session.runner,
               session.jobTotals,
               session.jobProgress,
               selectedRows(session.titleRows),
               {},
               {},
               {}};
}

void OnStart(Session& session, const std::string& outputBoxText, bool shutdownWhenDone, JobFront& front,
             DesktopServices& desktop)
{
    if (session.disc.loaded != 1) {
        showNotice("Please open dvd disc or dvd folder first!", NoticeIcon::Information);
        return;
    }
    if (session.profiles.count < 1) {
        showNotice("No profile is loaded, so there is nothing to convert with. Please reinstall!", NoticeIcon::Error);
        return;
    }
    session.runner.threads = engineThreadCount(session.settings.threads);
    Job job = makeJob(session);
    // Cleared before the refusals below, so a refused job does not leave the previous job's
    // failures on show.
    session.failures.clear();
    session.cutShort = {};
    std::string refusal = jobRefusal(job);
    // Asked only when the job itself has no objection, so no output folder is created for a job
    // that cannot convert anything.
    if (refusal.empty())
        refusal = outputRefusal(job, outputBoxText, session.settings.outputFolder);
    if (!refusal.empty()) {
        // Records the refusal in the control, where a front end reads the result after OnStart
        // returns.
        session.control.fail();
        showNotice(refusal, NoticeIcon::Error);
        return;
    }
    desktop.screenSaverOff();
    int ended = front.runWithProgress(job);
    // The job is local to this call, so its lists are copied into the session to outlast it.
    session.failures = job.failures;
    session.cutShort = job.cutShort;
    JobOutcome outcome = jobOutcome(session.control.result(), job.failures, job.cutShort, job.notes);
    desktop.screenSaverOn();
    // A machine left to power itself off cannot wait for a message to be
    // answered: the message comes only when it stays on.
    bool poweringOff = ended == 100 && outcome.finished && shutdownWhenDone && desktop.shutdownComputer();
    // A run that returns anything but 100 ends without a message here. The power-off request
    // stands last in its condition, so it is made only after such a run has finished and the
    // option was set.
    if (ended == 100 && !poweringOff)
        showNotice(outcome.text, outcome.icon);
}
