#include "conversion/segments.h"

#include "conversion/job.h"
#include "conversion/job_control.h"
#include "conversion/job_progress.h"
#include "conversion/output_file.h"
#include "disc/dvd_hand_off.h"
#include "disc/dvd_layout.h"
#include "disc/vobu_table.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "profiles/profiles.h"
#include "stitch/stitch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace {

constexpr int64_t kTicks = 90000;
// Sound is muxed up to about half a second ahead of its pictures, and the
// encoders' pre-roll wants a little before them: a piece's input reads from
// a second before its pictures (the video encoder's rate control settles
// in about as many).
constexpr int64_t kReadAhead = kTicks;
// A cell's NAV-timed length further than this from the IFO's is a clock
// the DVD input would mend: no plan.
constexpr double kCellSlack = 0.5;
// VOBUs looked at after a cut's target for one that starts cleanly.
constexpr size_t kCleanSearch = 64;

// The range's VOBUs in playing order, each with its cell, and the cells'
// places on the row's clock.
class Planner {
public:
    Planner(const DvdDisc& disc, int titleSet) : disc_(disc), titleSet_(titleSet), ts_(*disc.titleSet(titleSet)) {}

    std::string measure(const DvdPgc& pgc, CellRange cells);
    int64_t ticks() const { return ticks_; }
    uint32_t firstSector() const { return vobus_.front().sector; }
    // The first clean VOBU at or after `target`, if one follows soon.
    std::optional<SegmentCut> cutAt(int64_t target);

private:
    struct Cell {
        int64_t clock = 0; // where it starts on the row's clock
        uint32_t firstStart = 0; // its first VOBU's start, disc clock
    };
    struct Vobu {
        size_t cell;
        uint32_t sector;
    };
    std::optional<VobuFacts> facts(size_t k);
    std::optional<int64_t> clockOf(size_t k);
    // The first VOBU starting at or after `ticks` (or the count).
    std::optional<size_t> firstFrom(int64_t ticks);

    const DvdDisc& disc_;
    int titleSet_;
    const DvdTitleSet& ts_;
    std::vector<Cell> cells_;
    std::vector<Vobu> vobus_;
    std::map<size_t, std::optional<VobuFacts>> facts_;
    int64_t ticks_ = 0;
};

std::optional<VobuFacts> Planner::facts(size_t k)
{
    auto found = facts_.find(k);
    if (found != facts_.end())
        return found->second;
    return facts_[k] = readVobuFacts(disc_.reader(), titleSet_, vobus_[k].sector);
}

std::optional<int64_t> Planner::clockOf(size_t k)
{
    std::optional<VobuFacts> f = facts(k);
    if (!f)
        return std::nullopt;
    const Cell& cell = cells_[vobus_[k].cell];
    return cell.clock + int64_t(f->start) - int64_t(cell.firstStart);
}

std::string Planner::measure(const DvdPgc& pgc, CellRange range)
{
    for (int c = range.first; c < range.end; ++c) {
        const DvdCell& cell = pgc.cells[size_t(c)];
        if (cell.block != CellBlock::None || cell.interleaved)
            return "the title has angles or interleaved cells";
        auto [from, to] = vobusIn(ts_.vobuStarts, cell.firstSector, cell.lastSector);
        if (from == to)
            return "a cell holds no VOBU of the title set's map";
        const size_t first = vobus_.size();
        for (size_t v = from; v < to; ++v)
            vobus_.push_back({cells_.size(), ts_.vobuStarts[v]});
        std::optional<VobuFacts> head = facts(first), tail = facts(vobus_.size() - 1);
        if (!head || !tail || tail->end <= head->start)
            return "a cell's NAV packs do not read";
        const double seconds = double(tail->end - head->start) / kTicks;
        if (std::fabs(seconds - dvdTimeSeconds(cell.time)) > kCellSlack)
            return "a cell's NAV times do not match its length";
        cells_.push_back({ticks_, head->start});
        ticks_ += int64_t(tail->end - head->start);
    }
    std::optional<VobuFacts> start = facts(0);
    if (!start || !start->standsAlone)
        return "the range does not start with a GOP of its own";
    return {};
}

std::optional<size_t> Planner::firstFrom(int64_t ticks)
{
    size_t low = 0, high = vobus_.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        std::optional<int64_t> clock = clockOf(mid);
        if (!clock)
            return std::nullopt;
        if (*clock < ticks)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

std::optional<SegmentCut> Planner::cutAt(int64_t target)
{
    std::optional<size_t> from = firstFrom(target);
    if (!from)
        return std::nullopt;
    for (size_t k = *from; k < vobus_.size() && k < *from + kCleanSearch; ++k) {
        std::optional<VobuFacts> f = facts(k);
        std::optional<int64_t> at = clockOf(k);
        if (!f || !at)
            return std::nullopt;
        if (!f->standsAlone)
            continue;
        std::optional<size_t> ahead = firstFrom(*at - kReadAhead);
        if (!ahead)
            return std::nullopt;
        // Reading starts at a clean VOBU a little before; without one near,
        // at the cut.
        const size_t nearest = std::min(*ahead, k);
        size_t from = k;
        for (size_t back = 0; back < kCleanSearch && back <= nearest && nearest - back < k; ++back) {
            std::optional<VobuFacts> earlier = facts(nearest - back);
            if (!earlier)
                return std::nullopt;
            if (earlier->standsAlone) {
                from = nearest - back;
                break;
            }
        }
        std::optional<int64_t> readAt = clockOf(from);
        if (!readAt)
            return std::nullopt;
        return SegmentCut{vobus_[k].sector, vobus_[from].sector, *at, *readAt};
    }
    return std::nullopt;
}

CellRange rowCells(const DvdPgc& pgc, int chapter)
{
    return chapter < 0 ? CellRange{0, int(pgc.cells.size())} : chapterCells(pgc, chapter);
}

} // namespace

SegmentPlan planSegments(const DvdDisc& disc, int titleSet, int pgc, int chapter, const SegmentLimits& limits)
{
    SegmentPlan plan;
    const DvdPgc* p = disc.pgc(titleSet, pgc);
    const CellRange cells = p ? rowCells(*p, chapter) : CellRange{};
    if (!p || cells.first >= cells.end) {
        plan.reason = "no such row";
        return plan;
    }
    const double seconds = cellSeconds(*p, cells);
    const int count = std::min(limits.threads, int(seconds / limits.minSeconds));
    if (seconds < limits.minRowSeconds || count < 2) {
        plan.reason = "the row is too short to cut";
        return plan;
    }
    Planner planner(disc, titleSet);
    if (std::string why = planner.measure(*p, cells); !why.empty()) {
        plan.reason = why;
        return plan;
    }
    plan.ticks = planner.ticks();
    const int64_t shortest = int64_t(limits.minSeconds * kTicks / 2);
    plan.pieces.push_back({planner.firstSector(), planner.firstSector(), 0, 0});
    for (int k = 1; k < count; ++k) {
        std::optional<SegmentCut> cut = planner.cutAt(plan.ticks * k / count);
        if (cut && cut->at - plan.pieces.back().at >= shortest && plan.ticks - cut->at >= shortest)
            plan.pieces.push_back(*cut);
    }
    if (plan.pieces.size() < 2) {
        plan.pieces.clear();
        plan.reason = "no VOBU near the cuts starts a GOP of its own";
    }
    return plan;
}

// ---- Converting a job's rows in pieces ----

namespace {

std::string ticksText(int64_t ticks)
{
    return std::to_string(ticks) + "/" + std::to_string(kTicks);
}

// The engine's -segment for piece `i`: where it starts in the row's file,
// and where the next one does.
std::string segmentOf(const SegmentPlan& plan, size_t i)
{
    std::string text = ticksText(plan.pieces[i].at);
    if (i + 1 < plan.pieces.size())
        text += "," + ticksText(plan.pieces[i + 1].at);
    return text;
}

DvdPiece dvdPieceOf(const SegmentPlan& plan, size_t i)
{
    DvdPiece piece;
    if (i > 0) {
        piece.readFrom = plan.pieces[i].readFrom;
        piece.firstSector = plan.pieces[i].firstSector;
    }
    if (i + 1 < plan.pieces.size())
        piece.endSector = plan.pieces[i + 1].firstSector;
    return piece;
}

struct PieceRun {
    std::optional<PendingOutput> file;
    RunEnd end;
    EngineSegmentReport grid;
};

// The pieces' DVD reports as one of the row's: their times moved onto the
// row's clock, a gap that two pieces read (one for its sound) said once.
DvdReadReport rowReport(const SegmentPlan& plan, const std::vector<PieceRun>& runs)
{
    DvdReadReport row;
    for (size_t i = 0; i < runs.size(); ++i) {
        const DvdReadReport& piece = runs[i].end.report;
        const double shift = double(plan.pieces[i].at) / kTicks;
        for (SkippedSectors gap : piece.skipped) {
            gap.at += shift;
            if (std::none_of(row.skipped.begin(), row.skipped.end(),
                             [&](const SkippedSectors& s) { return s.place == gap.place; }))
                row.skipped.push_back(gap);
        }
        for (DamagedStretch stretch : piece.damaged) {
            stretch.at += shift;
            row.damaged.push_back(stretch);
        }
        row.encrypted = row.encrypted || piece.encrypted;
        if (row.failure.empty())
            row.failure = piece.failure;
    }
    return row;
}

// How the pieces end the row: as the first that failed, else stopped when
// one was, else well.
RunEnd rowEnd(const SegmentPlan& plan, const std::vector<PieceRun>& runs)
{
    RunEnd end;
    for (const PieceRun& run : runs)
        if (!runFailure(run.end).empty()) {
            end = run.end;
            break;
        }
    if (runFailure(end).empty())
        for (const PieceRun& run : runs)
            end.result = run.end.result == -2 ? -2 : end.result;
    end.report = rowReport(plan, runs);
    return end;
}

std::string optionValue(const ParamList& params, const char* option)
{
    for (int i = 1; i + 1 < params.count(); ++i)
        if (params.slot(i) == option)
            return params.slot(i + 1);
    return {};
}

bool hasOption(const ParamList& params, const char* option)
{
    for (int i = 1; i < params.count(); ++i)
        if (params.slot(i) == option)
            return true;
    return false;
}

// The first `count` pieces joined into `path`, in the container and with
// the muxer options of the row's arguments.
StitchResult joinPieces(const ParamList& params, const std::vector<PieceRun>& runs, size_t count,
                        const std::string& path)
{
    StitchSpec spec;
    spec.output = path;
    spec.format = optionValue(params, "-f");
    if (hasOption(params, "-bitexact"))
        spec.muxerOptions.push_back({"fflags", "+bitexact"});
    if (std::string limit = optionValue(params, "-fs"); !limit.empty())
        spec.sizeLimit = std::atoll(limit.c_str()) * 1024;
    const EngineSegmentReport& first = runs.front().grid;
    spec.frameRateNum = first.frame_rate_num;
    spec.frameRateDen = first.frame_rate_den;
    spec.audioFrameSamples = first.audio_frame_samples;
    spec.sampleRate = first.sample_rate;
    for (size_t i = 0; i < count; ++i) {
        const EngineSegmentReport& grid = runs[i].grid;
        spec.pieces.push_back({runs[i].file->path(), grid.first_frame, grid.first_audio_frame, grid.own_audio_frame,
                               grid.end_audio_frame});
    }
    return stitchPieces(spec);
}

// The row's file from its pieces' runs: none when one failed; after a Stop
// the pieces done before the first that is not, or the first as far as it
// got.
RowOutcome finishPieces(PendingOutput& joined, const RowPlan& plan, const SegmentPlan& segments,
                        const std::vector<PieceRun>& runs, const ParamList& params)
{
    RunEnd end = rowEnd(segments, runs);
    if (!runFailure(end).empty())
        return finishRow(joined, plan, end);
    size_t done = 0;
    while (done < runs.size() && runs[done].end.result == 0)
        ++done;
    const size_t kept = done > 0 ? done : runs.front().end.encodedSeconds > 0 ? 1 : 0;
    if (kept > 0) {
        StitchResult stitched = joinPieces(params, runs, kept, joined.path());
        end.encodedSeconds = stitched.seconds;
        if (!stitched.error.empty()) {
            end.result = -3;
            end.reason = "the pieces of the file do not join: " + stitched.error;
        }
    }
    return finishRow(joined, plan, end);
}

RowOutcome cannotConvert(const RowPlan& plan, const std::string& reason)
{
    return RowOutcome{-1, RowFailure{plan.output, reason}, std::nullopt, std::nullopt};
}

RowOutcome convertRowInPieces(Job& job, const RowPlan& plan, const SegmentPlan& segments,
                              std::deque<EngineRunner>& runners)
{
    std::string reason;
    std::optional<PendingOutput> joined = PendingOutput::create(plan.output, reason);
    if (!joined)
        return cannotConvert(plan, reason);
    std::vector<PieceRun> runs(segments.pieces.size());
    for (PieceRun& run : runs) {
        std::optional<PendingOutput> file = PendingOutput::create(plan.output, reason);
        if (!file)
            return cannotConvert(plan, reason);
        run.file.emplace(std::move(*file));
    }
    std::vector<int> lanes;
    for (size_t i = 0; i < runs.size(); ++i) {
        lanes.push_back(int(i));
        job.progress.rowStarted(int(i), plan.index);
    }
    auto convertPiece = [&](size_t i) {
        EngineRunner& runner = runners[i];
        runner.segment = segmentOf(segments, i);
        if (segments.pieces[i].readAt < segments.pieces[i].at)
            runner.segmentFrom = ticksText(segments.pieces[i].readAt);
        runs[i].end = runInLane(job, RowLane{runner, int(i)}, plan, runs[i].file->path(), dvdPieceOf(segments, i));
        runs[i].grid = runner.segmentReport();
        runner.segment.clear();
        runner.segmentFrom.clear();
    };
    std::vector<std::thread> threads;
    std::vector<size_t> here = {0}; // pieces this thread converts
    for (size_t i = 1; i < runs.size(); ++i) {
        try {
            threads.emplace_back(convertPiece, i);
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    for (size_t i : here)
        convertPiece(i);
    for (std::thread& thread : threads)
        thread.join();
    RowOutcome outcome = finishPieces(*joined, plan, segments, runs, runners.front().params());
    job.progress.rowEnded(lanes, plan.end - plan.start, outcome.whole());
    return outcome;
}

} // namespace

// x264 keeps a look-ahead of some forty pictures of its own and spreads its
// work over two frame threads well: an H.264 row takes a piece for each two
// threads, which holds its pieces' memory in bounds (measured on a 10-minute
// title with 15 threads: 15 pieces of one thread 464 MB, 7 of two 304 MB).
SegmentLimits pieceLimits(int threads, const ProfileRecord& profile, double minPieceSeconds)
{
    const int perPiece = !isAudioType(profile.type) && equalsNoCase(profile.vcodec, "h264") ? 2 : 1;
    return {std::min(threads / perPiece, kDvdHandOffLanes), minPieceSeconds, 2 * minPieceSeconds};
}

std::vector<SegmentPlan> planJobPieces(Job& job)
{
    const int threads = job.runner.threads;
    const DvdDisc* disc = job.disc.reader.disc();
    if (threads <= 1 || job.rows.size() >= size_t(threads) || !disc)
        return {};
    const SegmentLimits limits = pieceLimits(threads, job.profile, job.minPieceSeconds);
    std::vector<SegmentPlan> plans;
    bool cut = false;
    for (const JobRow& row : job.rows) {
        plans.push_back(planSegments(*disc, row.titleSet, row.pgc, row.chapter, limits));
        if (!plans.back().reason.empty())
            traceLine(2, "Segments: title=%d, pgc=%d, chapter=%d: %s\n", row.titleSet, row.pgc, row.chapter,
                      plans.back().reason.c_str());
        cut = cut || plans.back().pieces.size() >= 2;
    }
    return cut ? plans : std::vector<SegmentPlan>{};
}

void convertRowsInPieces(Job& job, const std::vector<SegmentPlan>& plans)
{
    size_t most = 1;
    for (const SegmentPlan& plan : plans)
        most = std::max(most, plan.pieces.size());
    job.progress.begin(int(most));
    job.progress.follow(job.runner, 0);
    std::deque<EngineRunner> runners; // by lane; a runner cannot move
    for (size_t lane = 0; lane < most; ++lane) {
        EngineRunner& runner = runners.emplace_back(job.control, job.runner.entryPoints());
        runner.echoEngineMessages = job.runner.echoEngineMessages;
        job.progress.follow(runner, int(lane));
    }
    for (size_t i = 0; i < job.rows.size() && job.control.goingOn(); ++i) {
        RowPlan plan = planRow(job, i);
        const SegmentPlan& segments = plans[i];
        RowOutcome outcome;
        if (segments.pieces.size() >= 2) {
            // Audio rows keep the single loop; video pieces share the threads.
            const int each = isAudioType(job.profile.type) ? 1 : std::max(1, job.runner.threads / int(segments.pieces.size()));
            for (EngineRunner& runner : runners)
                runner.threads = each;
            outcome = convertRowInPieces(job, plan, segments, runners);
        } else {
            job.progress.rowStarted(0, i);
            outcome = convertRow(job, RowLane{job.runner, 0}, plan);
            job.progress.rowEnded(0, plan.end - plan.start, outcome.whole());
        }
        recordRow(job, outcome);
    }
    job.progress.end();
    for (size_t lane = 1; lane < most; ++lane)
        removeInputPlaceholder(int(lane));
}
