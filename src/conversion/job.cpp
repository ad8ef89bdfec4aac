/*
 * Carries a job from its checked rows to files and a closing message. RunJob totals the rows,
 * clears old results and picks one of three ways to convert: in pieces, side by side or one after
 * the other. Each row in the one-by-one loop goes through planRow, which reads the disc, then
 * convertRow, which runs the engine into a pending file and has finishRow decide whether that file
 * is kept, and last recordRow, which files the outcome in the job. The order inside a run matters:
 * the lane's read report is begun and its description written before the engine starts, and the
 * report is taken after it ends. jobOutcome later words the lists gathered here.
 */
#include "conversion/job.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "conversion/job_progress.h"
#include "conversion/output_file.h"
#include "conversion/segments.h"
#include "conversion/side_by_side.h"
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

// The time queries name only a PGC, so they answer for the title set selected last. That selection
// stays in the reader, so calls for different rows must not overlap.
void rowRange(DvdReader& reader, const JobRow& row, double& start, double& end)
{
    dvdreader_set_titleset(reader, row.titleSet);
    // A whole program chain keeps this 0 as its start; only its end is asked for.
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

// A stop (-2) is not counted here, and a fault can come back as 0, so callers ask for both
// separately.
bool isEngineFailure(int result)
{
    return result == -1 || result == -3;
}

// An output must miss more than both limits to count as short. They meet at a range of 40 s (5 %
// of 40 is 2): below it the 2 s decide, above it the share.
constexpr double kShortSeconds = 2;
constexpr double kShortShare = 0.05;
// Pictures the DVD input could not place that a file may hold.
constexpr double kDamagedSeconds = 1;

} // namespace

void GetSelectedInfo(Job& job)
{
    // Also sets the done count and seconds back to zero, so this belongs before the first row.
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
    // The control is asked between rows. A row that failed does not end the loop by itself; the
    // next one still gets its turn.
    for (size_t i = 0; i < job.rows.size() && job.control.goingOn(); ++i) {
        RowPlan plan = planRow(job, i);
        job.progress.rowStarted(0, i);
        RowOutcome outcome = convertRow(job, RowLane{job.runner, 0}, plan);
        recordRow(job, outcome);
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
    job.notes.clear();
    if (int removed = removeStaleOutputs(job.outputFolder))
        traceLine(2, "RunJob: removed %d files of runs that are gone from %s\n", removed, job.outputFolder.c_str());
    // Pieces take precedence: the split counts only when planJobPieces returns none.
    RowSplit split = splitThreads(job.runner.threads, job.profile, job.rows.size());
    if (std::vector<SegmentPlan> pieces = planJobPieces(job); !pieces.empty())
        convertRowsInPieces(job, pieces);
    else if (split.lanes > 1)
        convertSideBySide(job, split);
    else
        convertOneAtATime(job);
}

// Throws when the index is outside the rows. A PGC the titles do not know leaves the output name
// empty, which convertRow answers with -1 and no engine run.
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
    // Chapters count from 0 and tracks from 1, so chapter 0 of 12 becomes track 1 of 12. A whole
    // chain keeps number 0, which tags no track.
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
    // No dot is put between the two names, so the extension has to bring its own. A chapter beyond
    // the list throws.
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
    // With 30 s wanted and 27.9 s made, 2.1 s are missing, over both 2 s and 1.5 s: short. With
    // 100 s wanted and 96 s made, the 4 s are under the 5 s share and pass. An output longer than
    // its range gives a negative number and passes too.
    double missing = rangeSeconds - encodedSeconds;
    if (missing <= kShortSeconds || missing <= kShortShare * rangeSeconds)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "shorter than its source: %.0f of %.0f s", encodedSeconds, rangeSeconds);
    return text;
}

namespace {

// The engine's result is kept as it was and may be 0, for instance when only the commit failed;
// RowOutcome::whole therefore looks at the failure as well.
RowOutcome failRow(const std::string& output, const std::string& reason, int result)
{
    traceLine(0, "Encoder: %s failed: %s\n", output.c_str(), reason.c_str());
    return RowOutcome{result, RowFailure{output, reason}, std::nullopt, std::nullopt};
}

// The engine's own words for a failed run, or ours when it said nothing.
// The engine knows the disc only as the placeholder it was given: the
// user is told of the disc.
std::string engineReason(const EngineRunner& runner, const std::string& placeholder, const std::string& disc)
{
    std::string reason;
    for (const std::string& line : runner.engineLines())
        reason += (reason.empty() ? "" : "; ") + line;
    // The search goes on behind the inserted text. Starting again at the same place would never
    // end for a disc path that itself contains the placeholder.
    for (size_t at = 0; (at = reason.find(placeholder, at)) != std::string::npos; at += disc.size())
        reason.replace(at, placeholder.size(), disc);
    return reason.empty() ? "the conversion failed" : reason;
}

// Writes the description and checks that it reads back as this run's: a
// description that did not reach the store must not be taken for it.
bool handOver(const Job& job, const RowPlan& plan, int lane, const DvdPiece& piece, std::string& reason)
{
    const JobRow& row = plan.row;
    // A default piece means the whole row, and then no piece is written. The piece is tried only
    // once the parameters have been written.
    if (!WriteDvdParams(job.disc.path, row.titleSet, row.pgc, plan.subtitle, plan.audio, plan.start, plan.end,
                        dvdFrameRatePosition(job.profile.framerate), lane) ||
        (piece != DvdPiece{} && !WriteDvdPiece(piece, lane))) {
        reason = "the DVD description cannot be written in " + configDir();
        return false;
    }
    if (readDvdDescription(reason, lane))
        return true;
    reason = "the DVD description does not read back: " + reason;
    return false;
}

// Why the DVD input's findings fail the row, or empty: an encrypted disc,
// or more than a second of pictures it could not place.
std::string discFailure(const DvdReadReport& report)
{
    // Encryption is named before damage. Exactly 1 s of unplaced pictures still passes, and the
    // message names the place of the first damaged entry.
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

} // namespace

RunEnd runInLane(const Job& job, RowLane lane, const RowPlan& plan, const std::string& outputPath, const DvdPiece& piece)
{
    // EncodeItem takes its output, track and lane from these fields, so they are set anew for
    // every run; a runner goes from row to row.
    lane.runner.outputPath = outputPath;
    lane.runner.track = plan.track;
    lane.runner.handOffLane = lane.index;
    RunEnd end;
    // The DVD input reports what it found under the placeholder it serves.
    const std::string placeholder = inputPlaceholderPath(lane.index);
    beginDvdReadReport(placeholder);
    {
        DvdHandOffLock handOff(lane.index); // the DVD input releases it once it has read the description
        if (!handOver(job, plan, lane.index, piece, end.reason)) {
            // The report begun above is taken even though nothing ran, so that none stays open for
            // this placeholder. The -1 makes runFailure use the reason handOver gave.
            takeDvdReadReport(placeholder);
            end.result = -1;
            return end;
        }
        end.result = lane.runner.EncodeItem(job.profile);
    }
    end.report = takeDvdReadReport(placeholder);
    end.faulted = lane.runner.faulted();
    end.encodedSeconds = lane.runner.encodedSeconds();
    // The fault is asked for beside the result because a faulted run can return 0.
    if (isEngineFailure(end.result) || end.faulted)
        end.reason = engineReason(lane.runner, placeholder, job.disc.path);
    return end;
}

// The first cause found wins: the disc's findings, which fail even a run that returned 0 or was
// stopped, then the failure the DVD input reported, then the engine's own lines.
std::string runFailure(const RunEnd& run)
{
    std::string reason = discFailure(run.report);
    if (reason.empty() && (isEngineFailure(run.result) || run.faulted))
        reason = withSkipped(run.report.failure.empty() ? run.reason : run.report.failure, run.report);
    return reason;
}

RowOutcome finishRow(PendingOutput& pending, const RowPlan& plan, const RunEnd& run)
{
    std::string reason;
    const bool stopped = run.result == -2;
    const std::string& output = plan.output;
    if (!(reason = runFailure(run)).empty())
        return failRow(output, reason, run.result);
    RowOutcome outcome{run.result, std::nullopt, std::nullopt, std::nullopt};
    // Stopped before any output: nothing is committed and the row has neither a failure nor a
    // cut-short file.
    if (stopped && run.encodedSeconds <= 0)
        return outcome;
    // A stopped run is short by nature, so its length is not judged.
    if (!stopped && !(reason = shortfall(run.encodedSeconds, plan.end - plan.start)).empty())
        return failRow(output, withSkipped(reason, run.report), run.result);
    // An empty name means that the commit failed and that `reason` says why. A stopped run may be
    // kept under another name than the planned one.
    const std::string kept = stopped ? pending.commitStopped(reason) : pending.commit(reason) ? output : std::string();
    if (kept.empty())
        return failRow(output, reason, run.result);
    // The second field is filled only when the cut file lies under another name, which means an
    // older file holds the planned one.
    if (stopped)
        outcome.cutShort = CutShortFile{kept, kept == output ? std::string() : output};
    if (!run.report.skipped.empty())
        outcome.note = RowFailure{kept, skippedSectorsText(run.report)};
    return outcome;
}

RowOutcome convertRow(const Job& job, RowLane lane, const RowPlan& plan)
{
    if (plan.output.empty())
        return RowOutcome{-1, std::nullopt, std::nullopt, std::nullopt};
    std::string reason;
    std::optional<PendingOutput> pending = PendingOutput::create(plan.output, reason);
    if (!pending)
        return failRow(plan.output, reason, -1);
    // The engine writes to the pending path, never to the final name; `pending` has to live until
    // finishRow has committed it or given it up.
    return finishRow(*pending, plan, runInLane(job, lane, plan, pending->path()));
}

// Takes no lock, so one thread at a time may call it, and the order of the calls is the order of
// the lists.
void recordRow(Job& job, const RowOutcome& outcome)
{
    if (outcome.failure)
        job.failures.push_back(*outcome.failure);
    if (outcome.cutShort)
        job.cutShort.push_back(*outcome.cutShort);
    if (outcome.note)
        job.notes.push_back(*outcome.note);
}

std::string PrepareOutputFolder(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The folder itself decides, not the error code: one that is there is accepted whatever
    // creating it reported. The code only adds its message to the refusal.
    if (std::filesystem::is_directory(path))
        return {};
    return "The output folder cannot be created: " + path + (ec ? " (" + ec.message() + ")" : "");
}

namespace {

std::string cutShortLines(const std::vector<CutShortFile>& cuts)
{
    std::string lines;
    for (const CutShortFile& cut : cuts) {
        lines += "\n" + cut.path + " is cut short at the stop";
        if (!cut.olderKept.empty())
            lines += "; the older " + cut.olderKept + " is kept as it was";
        lines += ".";
    }
    return lines;
}

} // namespace

// A stop is looked at first, then failure, so a stopped job with failed rows keeps the stop's text
// but gets the error icon. A failed job result counts even with no failed row listed. Notes change
// neither the icon nor `finished`.
JobOutcome jobOutcome(int jobResult, const std::vector<RowFailure>& failures,
                      const std::vector<CutShortFile>& cutShort, const std::vector<RowFailure>& notes)
{
    // Each line brings its own leading newline, so an empty list adds nothing to the headline.
    auto lines = [](const std::vector<RowFailure>& rows) {
        std::string text;
        for (const RowFailure& r : rows)
            text += "\n" + r.output + ": " + r.reason;
        return text;
    };
    // A stopped job still names the rows that failed before the Stop (or the
    // cut file it could not keep).
    if (jobResult == kJobStopped)
        return {"You have stopped encoding the files." + cutShortLines(cutShort) + lines(failures) + lines(notes),
                failures.empty() ? NoticeIcon::Information : NoticeIcon::Error, false};
    if (jobResult == kJobFailed || !failures.empty())
        return {"Encounter some problem when encoding." + lines(failures) + lines(notes), NoticeIcon::Error, false};
    return {"Finished encoding all files!" + lines(notes), NoticeIcon::Information, true};
}
