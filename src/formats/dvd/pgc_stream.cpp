#include "formats/dvd/pgc_stream.h"

#include "disc/packs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

// Audio is muxed ahead of its pictures, by about a second at most: how far
// past the range's last cell its last audio is looked for.
constexpr uint32_t kReadOnSectors = 2048;
// A cell that reaches less than half a frame into the range is not part
// of it: range ends from the reader are the cells' own sums, others may be
// rounded.
constexpr double kTimeSlack = 0.02;
// A VOBU plays 0.4 to 1 s: NAV times further apart are damaged.
constexpr int64_t kMaxVobuTicks = 2 * 90000;
// The most sectors one VOBU is read as; a cell whose NAV packs are all
// damaged is served in pieces of this size.
constexpr uint32_t kMaxVobuSectors = 1024;
// A VOBU's pictures follow each other closely; one this far from the
// others has a damaged timestamp.
constexpr int64_t kPictureGap = 45000;
// Scrambled packs in one VOBU that make it an encrypted disc's.
constexpr uint32_t kScrambledPacks = 4;

bool cellInRange(double cellStart, double cellEnd, double start, double end)
{
    return cellStart < end - kTimeSlack && (cellEnd > start + kTimeSlack || cellStart >= start - kTimeSlack);
}

bool isVideo(const PackStream& pack)
{
    return pack.streamId >= 0xE0 && pack.streamId <= 0xEF;
}

bool isNavPack(const uint8_t* sector)
{
    PackStream pack = packStream(sector);
    return pack.streamId == 0xBF && pack.substream == 0x00;
}

struct Interval {
    uint32_t first, last;
};

// [first, last] less the sectors `covered` already holds.
std::vector<Interval> uncovered(Interval span, const std::vector<Interval>& covered)
{
    std::vector<Interval> pieces = {span};
    for (const Interval& c : covered) {
        std::vector<Interval> next;
        for (const Interval& p : pieces) {
            if (c.last < p.first || c.first > p.last) {
                next.push_back(p);
                continue;
            }
            if (c.first > p.first)
                next.push_back({p.first, c.first - 1});
            if (c.last < p.last)
                next.push_back({c.last + 1, p.last});
        }
        pieces = std::move(next);
    }
    return pieces;
}

// The longest run of sorted timestamps that follow each other closely.
std::pair<size_t, size_t> closestRun(const std::vector<int64_t>& sorted)
{
    size_t best = 0, bestEnd = sorted.empty() ? 0 : 1;
    for (size_t from = 0, i = 1; i <= sorted.size(); ++i) {
        if (i < sorted.size() && sorted[i] - sorted[i - 1] <= kPictureGap)
            continue;
        if (i - from > bestEnd - best)
            best = from, bestEnd = i;
        from = i;
    }
    return {best, bestEnd};
}

} // namespace

bool PgcStream::buildSpans(const DvdPgc& pgc, const PgcRange& range)
{
    std::vector<Interval> covered;
    bool first = true;
    for (size_t i = 0; i < pgc.cells.size(); ++i) {
        const DvdCell& cell = pgc.cells[i];
        int index = static_cast<int>(i);
        if (!onFirstAngle(cell) ||
            !cellInRange(secondsBefore(pgc, index), secondsBefore(pgc, index + 1), range.start, range.end))
            continue;
        if (first)
            titleTimeAtStart_ = secondsBefore(pgc, index);
        first = false;
        // A cell that repeats sectors already served is served without them.
        for (const Interval& piece : uncovered({cell.firstSector, cell.lastSector}, covered))
            spans_.push_back({piece.first, piece.last, cell.interleaved});
        covered.push_back({cell.firstSector, cell.lastSector});
        mayReadOn_ = range.audioId >= 0 && !cell.interleaved && cell.block == CellBlock::None;
    }
    if (range.piece.readFrom != DvdPiece::kWhole)
        startAt(range.piece.readFrom);
    return !spans_.empty();
}

// A piece reads from one of the range's VOBUs on.
void PgcStream::startAt(uint32_t sector)
{
    auto span = std::find_if(spans_.begin(), spans_.end(),
                             [&](const Span& s) { return sector >= s.first && sector <= s.last; });
    if (span == spans_.end()) {
        spans_.clear();
        return;
    }
    span->first = sector;
    spans_.erase(spans_.begin(), span);
}

// A piece's VOBUs after its own (the ones before end where they begin, as
// the VOBU is placed).
void PgcStream::followPiece()
{
    if (part_ == Part::Own && vobuFirst_ == endSector_) {
        part_ = Part::After;
        soundUntil_ = vobuStart_ + kPieceSoundAfter;
        readOnDone_ = audioId_ < 0;
    }
}

std::unique_ptr<PgcStream> PgcStream::open(std::unique_ptr<DvdDisc> disc, const PgcRange& range, int* error,
                                           std::string& reason)
{
    *error = AVERROR(EINVAL);
    const DvdPgc* pgc = disc->pgc(range.titleSet, range.pgc);
    std::unique_ptr<PgcStream> stream(new PgcStream);
    if (!pgc || !stream->buildSpans(*pgc, range)) {
        reason = "nothing to read in the range";
        return nullptr;
    }
    int vts = range.titleSet + 1;
    if (disc->reader().titleSectors(vts) == 0) {
        *error = AVERROR(EIO);
        char name[32];
        std::snprintf(name, sizeof name, "VTS_%02d_1.VOB", vts);
        reason = std::string("the title's VOB files (") + name + ") are missing";
        return nullptr;
    }
    stream->frameTicks_ = disc->titleSet(range.titleSet)->videoFormat == 1 ? 3600 : 3003;
    stream->audioId_ = range.audioId;
    stream->subpictureId_ = range.subpictureId;
    stream->reportKey_ = range.reportKey;
    stream->firstSector_ = range.piece.firstSector;
    stream->endSector_ = range.piece.endSector;
    stream->part_ = range.piece.firstSector != DvdPiece::kWhole ? Part::Before : Part::Own;
    stream->disc_ = std::move(disc);
    stream->sectors_.emplace(stream->disc_->reader(), vts);
    stream->vobu_.resize(size_t{kMaxVobuSectors} * kSectorSize);
    stream->next_ = stream->spans_.front().first;
    // The first VOBU is read now: its clock places the chapters, and a disc
    // that is encrypted or reads nowhere in the range is refused at once.
    int rc = stream->fillPending();
    if (rc == AVERROR(EACCES)) {
        *error = rc;
        reason = kEncryptedDiscMessage;
        return nullptr;
    }
    if (rc < 0) {
        *error = AVERROR(EIO);
        reason = "no sector of the range can be read";
        return nullptr;
    }
    *error = 0;
    return stream;
}

void PgcStream::report(const std::function<void(DvdReadReport&)>& change) const
{
    updateDvdReadReport(reportKey_, change);
}

double PgcStream::rangeSeconds(int64_t clock) const
{
    int64_t origin = rangeStart_ != INT64_MIN ? rangeStart_ : clockStart_;
    return std::max<double>(0, static_cast<double>(clock - origin) / 90000.0);
}

void PgcStream::noteEncrypted()
{
    error_ = AVERROR(EACCES);
    av_log(nullptr, AV_LOG_ERROR, "DVD input: %s (scrambled packs before %s)\n", kEncryptedDiscMessage,
           disc_->reader().placeOf(sectors_->titleSet(), next_).c_str());
    report([](DvdReadReport& r) {
        r.encrypted = true;
        r.failure = kEncryptedDiscMessage;
    });
}

// From the unreadable sector next_ on to the next that reads.
void PgcStream::skipGap(uint32_t limit)
{
    uint32_t from = next_;
    next_ = sectors_->nextReadable(from, limit);
    noteSkipped(from, next_ - from);
}

// The VOBU a gap hit cannot be decoded past it, so reading picks up at the
// next NAV pack. Gaps with nothing delivered between them are one.
void PgcStream::noteSkipped(uint32_t from, uint32_t count)
{
    resyncBudget_ = kMaxVobuSectors;
    double at = haveVobu_ ? rangeSeconds(vobuEnd_) : 0;
    bool joined = gapsReported_ > 0 && std::abs(lastGapAt_ - at) < 1;
    std::string place = joined ? std::string() : disc_->reader().placeOf(sectors_->titleSet(), from);
    if (!joined) {
        ++gapsReported_;
        lastGapAt_ = at;
        av_log(nullptr, AV_LOG_WARNING, "DVD input: unreadable sectors skipped from %s\n", place.c_str());
    }
    report([&](DvdReadReport& r) {
        if (joined && !r.skipped.empty())
            r.skipped.back().count += count;
        else
            r.skipped.push_back({count, at, place});
    });
}

void PgcStream::beginVobu(const uint8_t* nav, const Span& span)
{
    vobuHasNav_ = navPackTimes(nav, navStart_, navEnd_);
    VobuLinks links;
    if (!span.interleaved || !navPackLinks(nav, links))
        return;
    // In 64 bits, so that damaged links cannot wrap round.
    uint64_t last = std::min<uint64_t>(span.last, uint64_t{next_} + links.last);
    uint64_t target = links.next ? uint64_t{next_} + links.next : 0;
    vobuLast_ = static_cast<uint32_t>(last);
    linkTarget_ = target > last + 1 && target <= span.last ? static_cast<uint32_t>(target) : 0;
}

// Gathers the next VOBU's sectors into vobu_: from a NAV pack to the next
// one, the cell's end, a gap, or (in an interleaved cell) its last sector
// by the NAV pack. False when the cells are done or the disc is encrypted.
bool PgcStream::assembleVobu()
{
    vobuSectors_ = 0;
    scrambled_ = 0;
    vobuHasNav_ = vobuCut_ = false;
    vobuLast_ = UINT32_MAX;
    linkTarget_ = 0;
    while (span_ < spans_.size()) {
        const Span& span = spans_[span_];
        if (next_ > span.last) {
            if (vobuSectors_ > 0)
                return true;
            if (++span_ < spans_.size())
                next_ = spans_[span_].first;
            resyncBudget_ = 0;
            afterVobu_ = 0;
            continue;
        }
        const uint8_t* sector = sectors_->sector(next_, span.last + 1);
        bool nav = sector && isNavPack(sector);
        if (vobuSectors_ == 0 && afterVobu_) {
            // A followed link must lead to a NAV pack; else it was damaged.
            if (!nav)
                next_ = afterVobu_;
            afterVobu_ = 0;
            if (!nav)
                continue;
        }
        // A sector that holds no pack (zeroed, overwritten) is lost as one
        // that does not read.
        if (!sector || !isPack(sector)) {
            if (sector)
                noteSkipped(next_++, 1);
            else
                skipGap(span.last + 1);
            vobuCut_ = vobuSectors_ > 0;
            if (vobuCut_)
                return true;
            continue;
        }
        if (nav && vobuSectors_ > 0)
            return true;
        if (!nav && resyncBudget_ > 0) {
            --resyncBudget_;
            ++next_;
            continue;
        }
        resyncBudget_ = 0;
        if (nav)
            beginVobu(sector, span);
        if (vobuSectors_ == 0)
            vobuFirst_ = next_;
        scrambled_ += packScrambled(sector);
        std::memcpy(vobu_.data() + size_t{vobuSectors_++} * kSectorSize, sector, kSectorSize);
        ++next_;
        if (next_ > vobuLast_ && linkTarget_) {
            afterVobu_ = next_;
            next_ = linkTarget_;
        }
        if (next_ > vobuLast_ || afterVobu_ || vobuSectors_ == kMaxVobuSectors)
            return true;
    }
    return vobuSectors_ > 0;
}

// Where the VOBU goes on the input's clock. Its pictures' timestamps are
// the stream itself; its NAV times are taken where they agree with them.
void PgcStream::placeVobu()
{
    pictures_.clear();
    pictureCount_ = 0;
    uint32_t carry = 0xFFFFFFFF;
    for (uint32_t i = 0; i < vobuSectors_; ++i) {
        const uint8_t* sector = vobu_.data() + size_t{i} * kSectorSize;
        int64_t pts = 0;
        if (!isVideo(packStream(sector)))
            continue;
        if (packPts(sector, pts))
            pictures_.push_back(pts);
        pictureCount_ += pictureStarts(sector, carry);
    }
    sorted_ = pictures_;
    std::sort(sorted_.begin(), sorted_.end());
    auto [from, to] = closestRun(sorted_);
    bool havePictures = from < to;
    vobuLow_ = havePictures ? sorted_[from] : 0;
    vobuHigh_ = havePictures ? sorted_[to - 1] + frameTicks_ : 0;
    // Pictures whose pack holds no timestamp of theirs are not seen here,
    // so the pictures seen lie inside the VOBU's true times, a little short
    // of either end; counted, they tell its length.
    bool startFits = vobuHasNav_ && (!havePictures || (navStart_ <= vobuLow_ + frameTicks_ &&
                                                       navStart_ + kPictureGap >= vobuLow_));
    int64_t start = startFits ? navStart_ : havePictures ? vobuLow_ : haveVobu_ ? rawEnd_ : 0;
    int64_t shown = std::max(vobuHigh_, start + pictureCount_ * frameTicks_);
    bool endFits = vobuHasNav_ && !vobuCut_ && navEnd_ > start && navEnd_ - start <= kMaxVobuTicks &&
                   (!havePictures || (navEnd_ + frameTicks_ >= vobuHigh_ && navEnd_ <= shown + frameTicks_));
    int64_t end = endFits ? navEnd_ : havePictures ? shown : start;
    // How far either time may be off the disc's own.
    int64_t startSlack = startFits ? frameTicks_ / 2 : kPictureGap;
    if (!haveVobu_)
        clockStart_ = start;
    else if (start < rawEnd_ - frameTicks_ / 2 || start > rawEnd_ + std::max(endSlack_, startSlack))
        offset_ = vobuEnd_ - start; // a new cell, a gap or a damaged clock: run on
    haveVobu_ = true;
    rawEnd_ = end;
    endSlack_ = endFits ? frameTicks_ / 2 : kPictureGap;
    vobuEnd_ = end + offset_;
    vobuStart_ = start + offset_;
    if (rangeStart_ == INT64_MIN && havePictures && part_ == Part::Own) {
        // The first picture in coded order is the first that decodes.
        auto first = std::find_if(pictures_.begin(), pictures_.end(),
                                  [&](int64_t p) { return p >= vobuLow_ && p < vobuHigh_; });
        rangeStart_ = *first + offset_;
        // A piece keeps the sound before its pictures.
        if (firstSector_ == DvdPiece::kWhole)
            soundFrom_ = rangeStart_;
    }
}

// The VOBU's packs that the input delivers, shifted onto its clock.
void PgcStream::takeVobu()
{
    int misplaced = 0;
    for (uint32_t i = 0; i < vobuSectors_; ++i) {
        uint8_t* sector = vobu_.data() + size_t{i} * kSectorSize;
        int64_t pts = 0;
        if (isVideo(packStream(sector)) && packPts(sector, pts) && (pts < vobuLow_ || pts >= vobuHigh_)) {
            clearTimestamps(sector);
            ++misplaced;
        }
        if (keep(sector))
            pending_.insert(pending_.end(), sector, sector + kSectorSize);
    }
    // A piece's pictures before its own are the piece before's, which says so.
    if (misplaced == 0 || part_ == Part::Before)
        return;
    DamagedStretch stretch{rangeSeconds(vobuLow_ + offset_), static_cast<double>(misplaced * frameTicks_) / 90000.0};
    av_log(nullptr, AV_LOG_WARNING, "DVD input: %d pictures with damaged timestamps near %s\n", misplaced,
           disc_->reader().placeOf(sectors_->titleSet(), next_).c_str());
    report([&](DvdReadReport& r) { r.damaged.push_back(stretch); });
}

bool PgcStream::keep(uint8_t* sector)
{
    if (readingOn_)
        return keepReadingOn(sector);
    PackStream pack = packStream(sector);
    if (pack.streamId == 0xBF || packScrambled(sector))
        return false;
    bool sound = audioId_ >= 0 && packCarries(pack, audioId_);
    // Before a piece's own pictures the video and sound go in, after them the
    // sound; its subpictures are the ones among its own pictures.
    bool pictures = (part_ != Part::After && isVideo(pack)) ||
                    (part_ == Part::Own && subpictureId_ >= 0 && packCarries(pack, subpictureId_));
    if (!pictures && !sound)
        return false;
    if (offset_ != 0)
        shiftTimestamps(sector, offset_);
    return pictures || keepAudio(sector);
}

// Past the range only the audio up to its last picture is kept, while the
// clock runs on from it.
bool PgcStream::keepReadingOn(uint8_t* sector)
{
    uint32_t start = 0, end = 0;
    if (readOnDone_)
        return false;
    if (navPackTimes(sector, start, end)) {
        readOnDone_ = start + offset_ != readOnClock_;
        readOnClock_ = end + offset_;
        return false;
    }
    if (!packCarries(packStream(sector), audioId_))
        return false;
    if (offset_ != 0)
        shiftTimestamps(sector, offset_);
    return keepAudio(sector);
}

// Keeps the audio units whose middle lies in the range, cutting the pack
// where a unit at the range's start or end divides it.
bool PgcStream::keepAudio(uint8_t* sector)
{
    AudioUnits u;
    if (!audioUnits(sector, u))
        return !readingOn_;
    auto inRange = [&](int i) {
        int64_t middle = u.pts + i * u.ticks + u.ticks / 2;
        return middle >= soundFrom_ && middle < soundUntil_;
    };
    int first = 0;
    while (first < u.count && !inRange(first))
        ++first;
    int last = first;
    while (last < u.count && inRange(last))
        ++last;
    // The bytes before the first start end the unit that began in the pack before.
    bool tailKept = unitKept_;
    if (u.count > 0) {
        unitKept_ = inRange(u.count - 1);
        readOnDone_ = (readingOn_ || part_ == Part::After) && !unitKept_;
    }
    int from = tailKept ? u.data : first < u.count ? u.starts[first] : u.end;
    int to = tailKept && first > 0 ? u.starts[0] : last < u.count ? u.starts[last] : u.end;
    if (from >= to)
        return false;
    if (from != u.data || to != u.end)
        keepAudioBytes(sector, u, from, to, from == u.data ? u.pts : u.pts + first * u.ticks);
    return true;
}

// After the range's last cell: on to the sectors behind it, for the audio
// the disc muxed there. Whether there is any left to read.
bool PgcStream::readOn()
{
    if (!readingOn_) {
        if (!mayReadOn_ || !haveVobu_)
            return false;
        readingOn_ = true;
        if (part_ != Part::After)
            soundUntil_ = vobuEnd_;
        readOnClock_ = vobuEnd_;
        next_ = spans_.back().last + 1;
        readOnEnd_ = static_cast<uint32_t>(std::min<uint64_t>(disc_->reader().titleSectors(sectors_->titleSet()),
                                                              uint64_t{next_} + kReadOnSectors));
    }
    return !readOnDone_ && next_ < readOnEnd_;
}

int PgcStream::fillReadingOn()
{
    if (!readOn())
        return AVERROR_EOF;
    const uint8_t* sector = sectors_->sector(next_, readOnEnd_);
    if (!sector) {
        readOnDone_ = true; // past the range a gap only ends the search
        return 0;
    }
    uint8_t* copy = vobu_.data();
    std::memcpy(copy, sector, kSectorSize);
    ++next_;
    if (keep(copy))
        pending_.insert(pending_.end(), copy, copy + kSectorSize);
    return 0;
}

int PgcStream::fillFromVobu()
{
    if (!assembleVobu())
        return error_;
    // CSS scrambles the packs of a VOBU, not one here and there (that is damage).
    if (scrambled_ >= kScrambledPacks && scrambled_ * 2 >= vobuSectors_) {
        noteEncrypted();
        return error_;
    }
    if (part_ == Part::Before && vobuFirst_ == firstSector_)
        part_ = Part::Own;
    placeVobu();
    followPiece();
    if (part_ == Part::After && readOnDone_)
        return AVERROR_EOF;
    takeVobu();
    return 0;
}

int PgcStream::fillPending()
{
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.empty()) {
        if (error_)
            return error_;
        int rc = span_ < spans_.size() ? fillFromVobu() : fillReadingOn();
        if (rc < 0)
            return rc;
    }
    return 0;
}

int PgcStream::read(uint8_t* buf, int size)
{
    if (pendingAt_ == pending_.size()) {
        if (int rc = fillPending(); rc < 0)
            return rc;
    }
    size_t n = std::min(pending_.size() - pendingAt_, static_cast<size_t>(size));
    std::memcpy(buf, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    return static_cast<int>(n);
}
