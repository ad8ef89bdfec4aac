#include "conversion/job.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "disc/dvd_hand_off.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/notice.h"
#include "platform/trace.h"
#include "profiles/profiles.h"

#include <filesystem>

namespace {

// The row's range within its PGC, in seconds.
void rowRange(DvdReader& reader, const JobRow& row, double& start, double& end)
{
    dvdreader_set_titleset(reader, row.titleSet);
    start = end = 0;
    if (row.chapter < 0)
        end = dvdreader_get_pgc_time(reader, row.pgc);
    else
        dvdreader_get_chapter_time(reader, row.pgc, row.chapter, start, end);
}

double rowSeconds(DvdReader& reader, const JobRow& row)
{
    double start = 0, end = 0;
    rowRange(reader, row, start, end);
    return end - start;
}

bool isEngineFailure(int result)
{
    return result == -1 || result == -3;
}

} // namespace

void GetSelectedInfo(Job& job)
{
    job.totals = JobTotals{};
    for (const JobRow& row : job.rows) {
        job.totals.selectedSeconds += rowSeconds(job.disc.reader, row);
        ++job.totals.selectedCount;
    }
    traceLine(2, "GetSelectedInfo: total select time = %f, total num=%d\n", job.totals.selectedSeconds,
              job.totals.selectedCount);
}

void RunJob(Job& job)
{
    GetSelectedInfo(job);
    job.failedOutputs.clear();
    for (const JobRow& row : job.rows) {
        if (!job.control.goingOn())
            break;
        ConvertItem(job, row.titleSet, row.pgc, row.chapter);
        job.totals.doneSeconds += rowSeconds(job.disc.reader, row);
        ++job.totals.doneCount;
    }
}

std::string outputPathOf(const TitleModel& titles, const std::string& folder, int titleSet, int pgc, int chapter)
{
    const TitleSetEntry* ts = titles.titleSet(titleSet);
    const PgcEntry* entry = titles.pgc(titleSet, pgc);
    if (!ts || !entry)
        return {};
    const char* base = chapter < 0 ? entry->baseName : entry->chapters.at(static_cast<size_t>(chapter)).baseName;
    return folder + "/" + base + ts->extension;
}

int ConvertItem(Job& job, int titleSet, int pgc, int chapter)
{
    traceLine(2, "Encoder: title=%d, pgc=%d, chapter=%d\n", titleSet, pgc, chapter);
    const PgcEntry* entry = job.disc.titles.pgc(titleSet, pgc);
    if (!entry)
        return -1;
    job.runner.outputPath = outputPathOf(job.disc.titles, job.outputFolder, titleSet, pgc, chapter);
    job.runner.track = chapter < 0 ? TrackTag{}
                                   : TrackTag{chapter + 1, entry->chapterCount(),
                                              job.disc.titles.titleSet(titleSet)->volumeLabel,
                                              entry->chapters.at(static_cast<size_t>(chapter)).baseName};
    traceLine(2, "Encoder: output file name = %s\n", job.runner.outputPath.c_str());

    double start = 0, end = 0;
    rowRange(job.disc.reader, {titleSet, pgc, chapter}, start, end);
    int result = 0;
    {
        DvdHandOffLock handOff; // the DVD input releases it once it has read the description
        WriteDvdParams(job.disc.path, titleSet, pgc, entry->subtitleChoice, entry->audioChoice, start, end,
                       dvdFrameRatePosition(job.profile.framerate));
        result = job.runner.EncodeItem(job.profile);
    }
    // A fault ends the job after this row; the row itself failed too.
    if (isEngineFailure(result) || job.control.result() == kJobFailed)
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
