#include "formats/dvd/pgc_stream.h"

#include "formats/dvd/packs.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {

constexpr int kSectorsPerRead = 16;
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
    for (int i = 0; i < pgc->nr_of_cells; ++i) {
        const cell_playback_t& cell = pgc->cell_playback[i];
        if (!onFirstAngle(cell) || !cellInRange(secondsBefore(*pgc, i), secondsBefore(*pgc, i + 1), range.start, range.end))
            continue;
        if (cell.last_sector < cell.first_sector)
            return nullptr;
        stream->spans_.push_back({cell.first_sector, cell.last_sector});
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
    stream->subpictureId_ = range.subpictureId;
    stream->next_ = stream->spans_.front().first;
    *error = 0;
    return stream;
}

PgcStream::~PgcStream()
{
    if (vobs_)
        DVDCloseFile(vobs_);
}

bool PgcStream::keep(uint8_t* sector)
{
    uint32_t start = 0, end = 0;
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
    return true;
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
// usable NAV pack the rest of the cell is read as it lies.
void PgcStream::startVobu(const uint8_t* first, const Span& span)
{
    VobuLinks links;
    bool linked = navPackLinks(first, links);
    // In 64 bits, so that damaged links cannot wrap round; the next VOBU
    // always lies ahead, at the cell's end at the latest.
    uint64_t start = next_;
    uint64_t last = linked ? std::min<uint64_t>(span.last, start + links.last) : span.last;
    uint64_t next = linked && links.next ? start + links.next : last + 1;
    vobuLast_ = static_cast<uint32_t>(last);
    nextVobu_ = static_cast<uint32_t>(std::min<uint64_t>(std::max(next, last + 1), uint64_t{span.last} + 1));
    atVobuStart_ = false;
}

int PgcStream::fillPending()
{
    pending_.clear();
    pendingAt_ = 0;
    uint8_t sectors[kSectorsPerRead * kSectorSize];
    while (pending_.empty()) {
        if (span_ >= spans_.size())
            return AVERROR_EOF;
        const Span& span = spans_[span_];
        uint32_t count = atVobuStart_ ? 1 : std::min<uint32_t>(kSectorsPerRead, vobuLast_ - next_ + 1);
        if (!readBlocks(count, sectors))
            return error_;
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
