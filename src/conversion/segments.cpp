#include "conversion/segments.h"

#include "disc/dvd_layout.h"
#include "disc/vobu_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

constexpr int64_t kTicks = 90000;
// Sound is muxed up to about half a second ahead of its pictures, and the
// encoder's pre-roll wants a little before them: a piece's input reads from
// a second before its pictures.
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
    Planner(DvdDisc& disc, int titleSet) : disc_(disc), titleSet_(titleSet), ts_(*disc.titleSet(titleSet)) {}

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

    DvdDisc& disc_;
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
        std::optional<size_t> readFrom = firstFrom(*at - kReadAhead);
        if (!readFrom)
            return std::nullopt;
        return SegmentCut{vobus_[k].sector, vobus_[std::min(*readFrom, k)].sector, *at};
    }
    return std::nullopt;
}

CellRange rowCells(const DvdPgc& pgc, int chapter)
{
    return chapter < 0 ? CellRange{0, int(pgc.cells.size())} : chapterCells(pgc, chapter);
}

} // namespace

SegmentPlan planSegments(DvdDisc& disc, int titleSet, int pgc, int chapter, const SegmentLimits& limits)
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
    plan.pieces.push_back({planner.firstSector(), planner.firstSector(), 0});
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
