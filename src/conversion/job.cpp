#include "conversion/job.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "conversion/output_file.h"
#include "disc/dvd_hand_off.h"
#include "disc/dvd_read_report.h"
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

void rowRange(DvdReader& reader, const JobRow& row, double& start, double& end)
{
    dvdreader_set_titleset(reader, row.titleSet);
    start = end = 0;
    if (row.chapter < 0)
        end = dvdreader_get_pgc_time(reader, row.pgc);
    else
        dvdreader_get_chapter_time(reader, row.pgc, row.chapter, start, end);
}

namespace {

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
// Pictures the DVD input could not place that a file may hold.
constexpr double kDamagedSeconds = 1;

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
    job.failures.clear();
    job.cutShort = {};
    job.notes.clear();
    if (int removed = removeStaleOutputs(job.outputFolder))
        traceLine(2, "RunJob: removed %d files of runs that are gone from %s\n", removed, job.outputFolder.c_str());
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

int failRow(Job& job, const std::string& output, const std::string& reason, int result)
{
    traceLine(0, "Encoder: %s failed: %s\n", output.c_str(), reason.c_str());
    job.failures.push_back({output, reason});
    return result;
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
bool handOver(Job& job, const PgcEntry& entry, const JobRow& row, double start, double end, std::string& reason)
{
    if (!WriteDvdParams(job.disc.path, row.titleSet, row.pgc, entry.subtitleChoice, entry.audioChoice, start, end,
                        dvdFrameRatePosition(job.profile.framerate))) {
        reason = "the DVD description cannot be written in " + configDir();
        return false;
    }
    if (readDvdDescription(reason))
        return true;
    reason = "the DVD description does not read back: " + reason;
    return false;
}

// Why the DVD input's findings fail the row, or empty: an encrypted disc,
// or more than a second of pictures it could not place.
std::string discFailure(const DvdReadReport& report)
{
    if (report.encrypted)
        return kEncryptedDiscMessage;
    if (damagedSeconds(report) <= kDamagedSeconds)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "the disc is damaged near %s: %.1f s of pictures cannot be placed",
                  formatDuration(report.damaged.front().at).c_str(), damagedSeconds(report));
    return text;
}

std::string withSkipped(std::string reason, const DvdReadReport& report)
{
    std::string skipped = skippedSectorsText(report);
    return skipped.empty() ? reason : reason + "; " + skipped;
}

// Puts a run's file in place, or fails the row; `seconds` is the range's length.
// A stopped run replaces nothing (PendingOutput::commitStopped), and one
// stopped before it output anything leaves nothing.
int finishRow(Job& job, PendingOutput& pending, const std::string& output, int result, double seconds,
              const DvdReadReport& report)
{
    std::string reason;
    const bool stopped = result == -2;
    if (!(reason = discFailure(report)).empty())
        return failRow(job, output, reason, result);
    if (isEngineFailure(result) || job.control.result() == kJobFailed)
        return failRow(job, output, withSkipped(report.failure.empty() ? engineReason(job.runner) : report.failure, report),
                       result);
    if (stopped && job.runner.encodedSeconds() <= 0)
        return result;
    if (!stopped && !(reason = shortfall(job.runner.encodedSeconds(), seconds)).empty())
        return failRow(job, output, withSkipped(reason, report), result);
    const std::string kept = stopped ? pending.commitStopped(reason) : pending.commit(reason) ? output : std::string();
    if (kept.empty())
        return failRow(job, output, reason, result);
    if (stopped)
        job.cutShort = {kept, kept == output ? std::string() : output};
    if (!report.skipped.empty())
        job.notes.push_back({kept, skippedSectorsText(report)});
    return result;
}

} // namespace

int ConvertItem(Job& job, int titleSet, int pgc, int chapter)
{
    traceLine(2, "Encoder: title=%d, pgc=%d, chapter=%d\n", titleSet, pgc, chapter);
    const PgcEntry* entry = job.disc.titles.pgc(titleSet, pgc);
    if (!entry)
        return -1;
    std::string output = outputPathOf(job.disc.titles, job.outputFolder, titleSet, pgc, chapter);
    traceLine(2, "Encoder: output file name = %s\n", output.c_str());
    std::string reason;
    std::optional<PendingOutput> pending = PendingOutput::create(output, reason);
    if (!pending)
        return failRow(job, output, reason, -1);
    job.runner.outputPath = pending->path();
    job.runner.track = chapter < 0 ? TrackTag{}
                                   : TrackTag{chapter + 1, entry->chapterCount(),
                                              job.disc.titles.titleSet(titleSet)->volumeLabel,
                                              entry->chapters.at(static_cast<size_t>(chapter)).baseName};

    JobRow row{titleSet, pgc, chapter};
    double start = 0, end = 0;
    rowRange(job.disc.reader, row, start, end);
    int result = 0;
    // The DVD input reports what it found under the placeholder it serves.
    const std::string placeholder = inputPlaceholderPath();
    beginDvdReadReport(placeholder);
    {
        DvdHandOffLock handOff; // the DVD input releases it once it has read the description
        if (!handOver(job, *entry, row, start, end, reason))
            return failRow(job, output, reason, -1);
        result = job.runner.EncodeItem(job.profile);
    }
    return finishRow(job, *pending, output, result, end - start, takeDvdReadReport(placeholder));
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

namespace {

std::string cutShortLine(const CutShortFile& cut)
{
    if (cut.path.empty())
        return {};
    std::string line = "\n" + cut.path + " is cut short at the stop";
    if (!cut.olderKept.empty())
        line += "; the older " + cut.olderKept + " is kept as it was";
    return line + ".";
}

} // namespace

JobOutcome jobOutcome(int jobResult, const std::vector<RowFailure>& failures, const CutShortFile& cutShort,
                      const std::vector<RowFailure>& notes)
{
    auto lines = [](const std::vector<RowFailure>& rows) {
        std::string text;
        for (const RowFailure& r : rows)
            text += "\n" + r.output + ": " + r.reason;
        return text;
    };
    // A stopped job still names the rows that failed before the Stop (or the
    // cut file it could not keep).
    if (jobResult == kJobStopped)
        return {"You have stopped encoding the files." + cutShortLine(cutShort) + lines(failures) + lines(notes),
                failures.empty() ? NoticeIcon::Information : NoticeIcon::Error, false};
    if (jobResult == kJobFailed || !failures.empty())
        return {"Encounter some problem when encoding." + lines(failures) + lines(notes), NoticeIcon::Error, false};
    return {"Finished encoding all files!" + lines(notes), NoticeIcon::Information, true};
}
