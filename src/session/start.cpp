#include "session/start.h"

#include "platform/desktop.h"
#include "platform/notice.h"
#include "session/session.h"
#include "session/title_rows.h"

#include <filesystem>

namespace {

// The folder the outputs go to: at most 259 characters, one trailing "/"
// less, and anchored at the working directory when typed relative, since
// outputs are named by absolute paths.
std::string outputFolderOf(const std::string& outputBoxText)
{
    std::string folder = outputBoxText.substr(0, kMaxOutputFolder);
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder.front() != '/')
        folder = std::filesystem::absolute(folder).string();
    return folder;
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
    session.settings.outputFolder = outputFolderOf(outputBoxText);
    PrepareOutputFolder(session.settings.outputFolder);

    session.runner.threads = engineThreadCount(session.settings.threads);
    Job job = makeJob(session);
    desktop.screenSaverOff();
    int ended = front.runWithProgress(job);
    session.failedOutputs = job.failedOutputs;
    JobOutcome outcome = jobOutcome(session.control.result(), job.failedOutputs);
    if (ended == 100)
        showNotice(outcome.text, outcome.icon);
    desktop.screenSaverOn();
    if (ended == 100 && outcome.finished && shutdownWhenDone)
        desktop.shutdownComputer();
}
