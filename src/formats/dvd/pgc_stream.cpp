#include "formats/dvd/pgc_stream.h"

#include "formats/dvd/packs.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {

constexpr int kSectorsPerRead = 16;
// Audio is muxed ahead of its pictures, by about a second at most: how far
// past the range's last cell its last audio is looked for.
constexpr uint32_t kReadOnSectors = 2048;
// How far into the range its first picture is looked for.
constexpr uint32_t kFirstPictureSectors = 256;
// A cell that reaches less than half a frame into the range is not part
// of it: range ends from the reader are the cells' own sums, others may be
// rounded.
constexpr double kTimeSlack = 0.02;

bool cellInRange(double cellStart, double cellEnd, double start, double end)
{
    return cellStart < end - kTimeSlack && (cellEnd > start + kTimeSlack || cellStart >= start - kTimeSlack);
}

} // namespace

std::unique_ptr<PgcStream> PgcStream::open(std::unique_ptr<DvdDisc> disc, const PgcRange& range, int* error)
{
    *error = AVERROR(EINVAL);
    const pgc_t* pgc = disc->pgc(range.titleSet, range.pgc);
    if (!pgc || !pgc->cell_playback)
        return nullptr;
    std::unique_ptr<PgcStream> stream(new PgcStream);
    int lastCell = 0;
    for (int i = 0; i < pgc->nr_of_cells; ++i) {
        const cell_playback_t& cell = pgc->cell_playback[i];
        if (!onFirstAngle(cell) || !cellInRange(secondsBefore(*pgc, i), secondsBefore(*pgc, i + 1), range.start, range.end))
            continue;
        if (cell.last_sector < cell.first_sector)
            return nullptr;
        stream->spans_.push_back({cell.first_sector, cell.last_sector});
        lastCell = i;
    }
    if (stream->spans_.empty())
        return nullptr;
    *error = AVERROR(EIO);
    stream->vobs_ = DVDOpenFile(disc->reader(), range.titleSet + 1, DVD_READ_TITLE_VOBS);
    if (!stream->vobs_)
        return nullptr;
    ssize_t size = DVDFileSize(stream->vobs_);
    for (const Span& s : stream->spans_)
        if (size < 0 || s.last >= static_cast<size_t>(size))
            return nullptr;
    stream->disc_ = std::move(disc);
    stream->audioId_ = range.audioId;
    stream->vobSectors_ = static_cast<uint32_t>(size);
    stream->subpictureId_ = range.subpictureId;
    stream->next_ = stream->spans_.front().first;
    const cell_playback_t& last = pgc->cell_playback[lastCell];
    stream->mayReadOn_ = range.audioId >= 0 && !last.interleaved && last.block_type != BLOCK_TYPE_ANGLE_BLOCK;
    if (range.audioId >= 0 && !stream->findFirstPicture())
        return nullptr;
    *error = 0;
    return stream;
}

// The range starts with the first picture that decodes, the one its first
// video packet times (in an open GOP the pictures shown before it need the
// GOP before). Audio timed before it is dropped.
bool PgcStream::findFirstPicture()
{
    const Span& span = spans_.front();
    uint8_t sector[kSectorSize];
    for (uint32_t n = span.first; n <= span.last && n - span.first < kFirstPictureSectors; ++n) {
        if (DVDReadBlocks(vobs_, static_cast<int>(n), 1, sector) != 1)
            return false;
        PackStream pack = packStream(sector);
        if (pack.streamId >= 0xE0 && pack.streamId <= 0xEF && packPts(sector, rangeStart_))
            return true;
    }
    return true;
}

PgcStream::~PgcStream()
{
    if (vobs_)
        DVDCloseFile(vobs_);
}

bool PgcStream::keep(uint8_t* sector)
{
    uint32_t start = 0, end = 0;
    if (readingOn_)
        return keepReadingOn(sector);
    if (navPackTimes(sector, start, end)) {
        // Cells (and badly joined VOBUs) can restart the clock; carry on from
        // where the last VOBU ended instead.
        if (haveVobu_ && start + offset_ != vobuEnd_)
            offset_ = vobuEnd_ - start;
        if (end > start) {
            vobuEnd_ = end + offset_;
            haveVobu_ = true;
        }
        return false;
    }
    PackStream pack = packStream(sector);
    bool video = pack.streamId >= 0xE0 && pack.streamId <= 0xEF;
    bool chosen = (audioId_ >= 0 && packCarries(pack, audioId_)) ||
                  (subpictureId_ >= 0 && packCarries(pack, subpictureId_));
    if (!video && !chosen)
        return false;
    if (offset_ != 0)
        shiftTimestamps(sector, offset_);
    return video || keepAudio(sector);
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
        return middle >= rangeStart_ && middle < rangeEnd_;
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
        readOnDone_ = readingOn_ && !unitKept_;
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
        rangeEnd_ = vobuEnd_;
        readOnClock_ = vobuEnd_;
        next_ = spans_.back().last + 1;
        readOnEnd_ = std::min<uint64_t>(vobSectors_, uint64_t{next_} + kReadOnSectors);
    }
    return !readOnDone_ && next_ < readOnEnd_;
}

bool PgcStream::readBlocks(uint32_t count, uint8_t* sectors)
{
    if (DVDReadBlocks(vobs_, static_cast<int>(next_), count, sectors) == static_cast<ssize_t>(count))
        return true;
    error_ = AVERROR(EIO);
    return false;
}

void PgcStream::takeSectors(uint8_t* sectors, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* sector = sectors + i * kSectorSize;
        if (keep(sector))
            pending_.insert(pending_.end(), sector, sector + kSectorSize);
    }
    next_ += count;
}

// A VOBU runs from its NAV pack to the last sector the DSI names; without a
// usable NAV pack the rest of the cell is read as it lies. A link to the
// next VOBU is followed only when it lies ahead of this VOBU and inside the
// cell; where it leads to no NAV pack, reading goes back to the sector
// after this VOBU (see fillPending).
void PgcStream::startVobu(const uint8_t* first, const Span& span)
{
    VobuLinks links;
    bool linked = navPackLinks(first, links);
    // In 64 bits, so that damaged links cannot wrap round.
    uint64_t start = next_;
    uint64_t last = linked ? std::min<uint64_t>(span.last, start + links.last) : span.last;
    uint64_t next = linked && links.next ? start + links.next : last + 1;
    bool follow = next > last + 1 && next <= span.last;
    vobuLast_ = static_cast<uint32_t>(last);
    nextVobu_ = static_cast<uint32_t>(follow ? next : last + 1);
    afterVobu_ = follow ? static_cast<uint32_t>(last + 1) : 0;
    atVobuStart_ = false;
}

// Whether `first`, read where a link led, is no NAV pack: then the link
// is damaged and reading goes on after the VOBU that gave it.
bool PgcStream::linkMissed(const uint8_t* first)
{
    VobuLinks links;
    if (!afterVobu_ || navPackLinks(first, links))
        return false;
    next_ = afterVobu_;
    afterVobu_ = 0;
    return true;
}

int PgcStream::fillPending()
{
    pending_.clear();
    pendingAt_ = 0;
    uint8_t sectors[kSectorsPerRead * kSectorSize];
    while (pending_.empty()) {
        if (span_ >= spans_.size()) {
            if (!readOn())
                return AVERROR_EOF;
            uint32_t count = std::min<uint32_t>(kSectorsPerRead, readOnEnd_ - next_);
            if (!readBlocks(count, sectors))
                return error_;
            takeSectors(sectors, count);
            continue;
        }
        const Span& span = spans_[span_];
        uint32_t count = atVobuStart_ ? 1 : std::min<uint32_t>(kSectorsPerRead, vobuLast_ - next_ + 1);
        if (!readBlocks(count, sectors))
            return error_;
        if (atVobuStart_ && linkMissed(sectors))
            continue;
        if (atVobuStart_)
            startVobu(sectors, span);
        takeSectors(sectors, count);
        if (next_ > vobuLast_) {
            next_ = nextVobu_;
            atVobuStart_ = true;
        }
        if (next_ > span.last && ++span_ < spans_.size())
            next_ = spans_[span_].first;
    }
    return 0;
}

int PgcStream::read(uint8_t* buf, int size)
{
    if (error_)
        return error_;
    if (pendingAt_ == pending_.size()) {
        if (int rc = fillPending(); rc < 0)
            return rc;
    }
    size_t n = std::min(pending_.size() - pendingAt_, static_cast<size_t>(size));
    std::memcpy(buf, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    return static_cast<int>(n);
}
