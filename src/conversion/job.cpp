#include "conversion/job.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "conversion/job_progress.h"
#include "conversion/output_file.h"
#include "conversion/side_by_side.h"
#include "disc/dvd_hand_off.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/notice.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "profiles/profiles.h"

#include <cstdio>
#include <filesystem>
#include <optional>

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

constexpr double kShortSeconds = 2;
constexpr double kShortShare = 0.05;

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

namespace {

// One row after the other on the worker thread, with the session's runner.
void convertOneAtATime(Job& job)
{
    job.progress.begin(1);
    job.progress.follow(job.runner, 0);
    for (size_t i = 0; i < job.rows.size() && job.control.goingOn(); ++i) {
        RowPlan plan = planRow(job, i);
        job.progress.rowStarted(0, i);
        RowOutcome outcome = convertRow(job, RowLane{job.runner, 0}, plan);
        recordRow(job, plan, outcome);
        job.progress.rowEnded(0, plan.end - plan.start, outcome.whole());
    }
    job.progress.end();
}

} // namespace

void RunJob(Job& job)
{
    GetSelectedInfo(job);
    job.failures.clear();
    job.cutShort.clear();
    RowSplit split = splitThreads(job.runner.threads, job.profile, job.rows.size());
    if (split.lanes > 1)
        convertSideBySide(job, split);
    else
        convertOneAtATime(job);
}

RowPlan planRow(Job& job, size_t index)
{
    RowPlan plan;
    plan.index = index;
    plan.row = job.rows.at(index);
    const JobRow& row = plan.row;
    traceLine(2, "Encoder: title=%d, pgc=%d, chapter=%d\n", row.titleSet, row.pgc, row.chapter);
    rowRange(job.disc.reader, row, plan.start, plan.end);
    const PgcEntry* entry = job.disc.titles.pgc(row.titleSet, row.pgc);
    if (!entry)
        return plan;
    plan.output = outputPathOf(job.disc.titles, job.outputFolder, row.titleSet, row.pgc, row.chapter);
    traceLine(2, "Encoder: output file name = %s\n", plan.output.c_str());
    plan.subtitle = entry->subtitleChoice;
    plan.audio = entry->audioChoice;
    if (row.chapter >= 0)
        plan.track = TrackTag{row.chapter + 1, entry->chapterCount(), job.disc.titles.titleSet(row.titleSet)->volumeLabel,
                              entry->chapters.at(static_cast<size_t>(row.chapter)).baseName};
    return plan;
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

std::string jobRefusal(const Job& job)
{
    const ProfileRecord& p = job.profile;
    // A type without an extension lists no rows: name the type, not the rows.
    if (!*outputExtension(p.type))
        return std::string("The profile \"") + p.name + "\" has the unknown type \"" + p.type +
               "\", so there is nothing to convert.";
    if (job.rows.empty())
        return "No title or chapter is checked, so there is nothing to convert.";
    std::string value = refusedProfileValue(p);
    if (!value.empty())
        return std::string("The profile \"") + p.name + "\" cannot be converted with: " + value + ".";
    return {};
}

std::string shortfall(double encodedSeconds, double rangeSeconds)
{
    double missing = rangeSeconds - encodedSeconds;
    if (missing <= kShortSeconds || missing <= kShortShare * rangeSeconds)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "shorter than its source: %.0f of %.0f s", encodedSeconds, rangeSeconds);
    return text;
}

namespace {

RowOutcome failRow(const std::string& output, const std::string& reason, int result)
{
    traceLine(0, "Encoder: %s failed: %s\n", output.c_str(), reason.c_str());
    return RowOutcome{result, RowFailure{output, reason}, false};
}

// The engine's own words for a failed run, or ours when it said nothing.
std::string engineReason(const EngineRunner& runner)
{
    std::string reason;
    for (const std::string& line : runner.engineLines())
        reason += (reason.empty() ? "" : "; ") + line;
    return reason.empty() ? "the conversion failed" : reason;
}

// Writes the description and checks that it reads back as this run's: a
// description that did not reach the store must not be taken for it.
bool handOver(const Job& job, const RowPlan& plan, int lane, std::string& reason)
{
    const JobRow& row = plan.row;
    if (!WriteDvdParams(job.disc.path, row.titleSet, row.pgc, plan.subtitle, plan.audio, plan.start, plan.end,
                        dvdFrameRatePosition(job.profile.framerate), lane)) {
        reason = "the DVD description cannot be written in " + configDir();
        return false;
    }
    if (readDvdDescription(reason, lane))
        return true;
    reason = "the DVD description does not read back: " + reason;
    return false;
}

// Puts a run's file in place, or fails the row.
// A run stopped before it output anything leaves an older file as it was.
RowOutcome finishRow(const EngineRunner& runner, PendingOutput& pending, const RowPlan& plan, int result)
{
    std::string reason;
    bool stopped = result == -2;
    if (isEngineFailure(result) || runner.faulted())
        return failRow(plan.output, engineReason(runner), result);
    if (stopped && runner.encodedSeconds() <= 0)
        return RowOutcome{result, std::nullopt, false};
    if (!stopped && !(reason = shortfall(runner.encodedSeconds(), plan.end - plan.start)).empty())
        return failRow(plan.output, reason, result);
    if (!pending.commit(reason))
        return failRow(plan.output, reason, result);
    return RowOutcome{result, std::nullopt, stopped};
}

} // namespace

RowOutcome convertRow(const Job& job, RowLane lane, const RowPlan& plan)
{
    if (plan.output.empty())
        return RowOutcome{-1, std::nullopt, false};
    std::string reason;
    std::optional<PendingOutput> pending = PendingOutput::create(plan.output, reason);
    if (!pending)
        return failRow(plan.output, reason, -1);
    lane.runner.outputPath = pending->path();
    lane.runner.track = plan.track;
    lane.runner.handOffLane = lane.index;
    int result = 0;
    {
        DvdHandOffLock handOff(lane.index); // the DVD input releases it once it has read the description
        if (!handOver(job, plan, lane.index, reason))
            return failRow(plan.output, reason, -1);
        result = lane.runner.EncodeItem(job.profile);
    }
    return finishRow(lane.runner, *pending, plan, result);
}

void recordRow(Job& job, const RowPlan& plan, const RowOutcome& outcome)
{
    if (outcome.failure)
        job.failures.push_back(*outcome.failure);
    if (outcome.cutShort)
        job.cutShort.push_back(plan.output);
}

std::string PrepareOutputFolder(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path))
        return {};
    return "The output folder cannot be created: " + path + (ec ? " (" + ec.message() + ")" : "");
}

JobOutcome jobOutcome(int jobResult, const std::vector<RowFailure>& failures,
                      const std::vector<std::string>& cutShort)
{
    if (jobResult == kJobStopped) {
        std::string text = "You have stopped encoding the files.";
        for (const std::string& file : cutShort)
            text += "\n" + file + " is cut short at the stop.";
        return {text, NoticeIcon::Information, false};
    }
    if (jobResult == kJobFailed || !failures.empty()) {
        std::string text = "Encounter some problem when encoding.";
        for (const RowFailure& f : failures)
            text += "\n" + f.output + ": " + f.reason;
        return {text, NoticeIcon::Error, false};
    }
    return {"Finished encoding all files!", NoticeIcon::Information, true};
}
