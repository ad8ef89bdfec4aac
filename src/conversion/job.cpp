#include "conversion/job.h"

#include "controls/tree_list_model.h"
#include "conversion/dvd_params.h"
#include "conversion/engine_runner.h"
#include "conversion/job_result.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/desktop.h"
#include "platform/hand_off.h"
#include "platform/notice.h"
#include "platform/trace.h"
#include "profiles/profiles.h"
#include "profiles/settings.h"

#include <filesystem>

JobTotals jobTotals;

namespace {

double chapterSeconds(int pgc, int chapter)
{
    double start = 0, end = 0;
    dvdreader_get_chapter_time(pgc, chapter, start, end);
    return end - start;
}

// Visits what a job converts: each checked root whole, else each checked
// descendant; stops early when `keepGoing` says so.
template <class Visit, class KeepGoing>
void forEachSelectedRow(const TreeListModel& list, Visit visit, KeepGoing keepGoing)
{
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty() && keepGoing()) {
        TreeNode* root = list.nextRoot(cursor);
        if (root->record.isChecked) {
            visit(*root, -1);
            continue;
        }
        for (TreeNode* r = root; keepGoing();) {
            TreeNode* s = list.nextNode(root, r);
            if (s == r || !list.isInSubtree(root, s))
                break;
            if (s->record.isChecked)
                visit(*s, s->chapterIndex);
            r = s;
        }
    }
}

double rowSeconds(const TreeNode& node, int chapter)
{
    dvdreader_set_titleset(node.titleSetIndex);
    return chapter < 0 ? dvdreader_get_pgc_time(node.pgcIndex) : chapterSeconds(node.pgcIndex, chapter);
}

bool isEngineFailure(int result)
{
    return result == -1 || result == -3;
}

} // namespace

void GetSelectedInfo(const TreeListModel& list, JobTotals& totals)
{
    totals = JobTotals{};
    forEachSelectedRow(
        list,
        [&](const TreeNode& node, int chapter) {
            totals.selectedSeconds += rowSeconds(node, chapter);
            ++totals.selectedCount;
        },
        [] { return true; });
    traceLine(2, "GetSelectedInfo: total select time = %f, total num=%d\n", totals.selectedSeconds,
              totals.selectedCount);
}

void RunJob(Job& job)
{
    GetSelectedInfo(job.list, jobTotals);
    job.failedOutputs.clear();
    forEachSelectedRow(
        job.list,
        [&](const TreeNode& node, int chapter) {
            ConvertItem(job, node.titleSetIndex, node.pgcIndex, chapter);
            jobTotals.doneSeconds += rowSeconds(node, chapter);
            ++jobTotals.doneCount;
        },
        [] { return JobResult == kJobFinished; });
}

std::string outputPathOf(int titleSet, int pgc, int chapter)
{
    const TitleSetEntry* ts = titleModel.titleSet(titleSet);
    const PgcEntry* entry = titleModel.pgc(titleSet, pgc);
    if (!ts || !entry)
        return {};
    const char* base = chapter < 0 ? entry->baseName : entry->chapters.at(static_cast<size_t>(chapter)).baseName;
    return outputFolder + "/" + base + ts->extension;
}

int ConvertItem(Job& job, int titleSet, int pgc, int chapter)
{
    traceLine(2, "Encoder: title=%d, pgc=%d, chapter=%d\n", titleSet, pgc, chapter);
    const PgcEntry* entry = titleModel.pgc(titleSet, pgc);
    if (!entry)
        return -1;
    job.runner.outputPath = outputPathOf(titleSet, pgc, chapter);
    traceLine(2, "Encoder: output file name = %s\n", job.runner.outputPath.c_str());

    dvdreader_set_titleset(titleSet);
    double start = 0, end = 0;
    if (chapter < 0)
        end = dvdreader_get_pgc_time(pgc);
    else
        dvdreader_get_chapter_time(pgc, chapter, start, end);

    const ProfileRecord& profile = profileTable.current();
    acquireDvdHandOff(); // the DVD input releases it once it has read the description
    WriteDvdParams(dvdPath, titleSet, pgc, entry->subtitleChoice, entry->audioChoice, start, end,
                   dvdFrameRatePosition(profile.framerate));
    int result = job.runner.EncodeItem(profile);
    releaseDvdHandOff();
    // A fault ends the job after this row; the row itself failed too.
    if (isEngineFailure(result) || JobResult == kJobFailed)
        job.failedOutputs.push_back(job.runner.outputPath);
    return result;
}

void PrepareOutputFolder(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

JobOutcome jobOutcome(int jobResult, const std::vector<std::string>& failedOutputs)
{
    if (jobResult == kJobStopped)
        return {"You have stopped encoding the files.", NoticeIcon::Information, false};
    if (jobResult == kJobFailed || !failedOutputs.empty())
        return {"Encounter some problem when encoding.", NoticeIcon::Error, false};
    return {"Finished encoding all files!", NoticeIcon::Information, true};
}

void OnStart(const std::string& outputBoxText, bool shutdownWhenDone, Job& job, JobFront& front,
             DesktopServices& desktop)
{
    if (discLoaded != 1) {
        showNotice("Please open dvd disc or dvd folder first!", NoticeIcon::Information);
        return;
    }
    if (profileTable.count < 1) {
        showNotice("No profile is loaded, so there is nothing to convert with. Please reinstall!", NoticeIcon::Error);
        return;
    }
    std::string folder = outputBoxText.substr(0, kMaxOutputFolder);
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // Outputs are named by absolute paths, so a folder typed relative to
    // the working directory is anchored there now.
    if (!folder.empty() && folder.front() != '/')
        folder = std::filesystem::absolute(folder).string();
    outputFolder = folder;
    PrepareOutputFolder(outputFolder);

    desktop.screenSaverOff();
    int ended = front.runWithProgress(job);
    JobOutcome outcome = jobOutcome(JobResult, job.failedOutputs);
    if (ended == 100)
        showNotice(outcome.text, outcome.icon);
    desktop.screenSaverOn();
    if (ended == 100 && outcome.finished && shutdownWhenDone)
        desktop.shutdownComputer();
}
