#include "session/start.h"

#include "platform/desktop.h"
#include "platform/notice.h"
#include "session/session.h"
#include "session/title_rows.h"

#include <filesystem>
#include <optional>
#include <set>

namespace {

// The folder the outputs go to: one trailing "/" less, and anchored at the
// working directory when typed relative, since outputs are named by
// absolute paths.
std::string outputFolderOf(const std::string& outputBoxText)
{
    std::string folder = outputBoxText;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder.front() != '/')
        folder = std::filesystem::absolute(folder).string();
    return folder;
}

// Two rows given the same name would write one file, the second replacing
// the first: the first path that more than one row writes.
std::optional<std::string> sharedOutputPath(const Job& job)
{
    std::set<std::string> paths;
    for (const JobRow& row : job.rows) {
        std::string path = outputPathOf(job.disc.titles, job.outputFolder, row.titleSet, row.pgc, row.chapter);
        if (!paths.insert(path).second)
            return path;
    }
    return std::nullopt;
}

// Why the job cannot write its outputs into `folder` (the job's output
// folder), or empty; creates the folder.
std::string outputRefusal(const Job& job, const std::string& outputBoxText, std::string& folder)
{
    if (outputBoxText.size() > kMaxOutputFolder)
        return "The output folder is longer than " + std::to_string(kMaxOutputFolder) + " characters.";
    folder = outputFolderOf(outputBoxText);
    if (std::optional<std::string> shared = sharedOutputPath(job))
        return *shared + " would be written by more than one checked row. Please give each row its own name!";
    return PrepareOutputFolder(folder);
}

} // namespace

Job makeJob(Session& session)
{
    return Job{session.disc,
               session.profiles.current(),
               session.settings.outputFolder,
               session.control,
               session.runner,
               session.jobTotals,
               selectedRows(session.titleRows),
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
    session.failures.clear();
    session.cutShort.clear();
    std::string refusal = jobRefusal(job);
    if (refusal.empty())
        refusal = outputRefusal(job, outputBoxText, session.settings.outputFolder);
    if (!refusal.empty()) {
        session.control.fail();
        showNotice(refusal, NoticeIcon::Error);
        return;
    }
    desktop.screenSaverOff();
    int ended = front.runWithProgress(job);
    session.failures = job.failures;
    session.cutShort = job.cutShort;
    JobOutcome outcome = jobOutcome(session.control.result(), job.failures, job.cutShort);
    desktop.screenSaverOn();
    // A machine left to power itself off cannot wait for a message to be
    // answered: the message comes only when it stays on.
    bool poweringOff = ended == 100 && outcome.finished && shutdownWhenDone && desktop.shutdownComputer();
    if (ended == 100 && !poweringOff)
        showNotice(outcome.text, outcome.icon);
}
