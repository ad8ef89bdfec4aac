#include "formats/dvd/sector_reader.h"

#include "formats/dvd/packs.h"

#include <algorithm>

SectorReader::SectorReader(DiscReader& disc, int titleSet)
    : disc_(disc)
    , titleSet_(titleSet)
    , sectors_(disc.titleSectors(titleSet))
    , block_(kBlock * kSectorSize)
    , probe_(kSectorSize)
{
}

int SectorReader::readTwice(uint32_t first, uint32_t count, uint8_t* out)
{
    int read = disc_.readSectors(titleSet_, first, count, out);
    if (read > 0)
        return read;
    return std::max(disc_.readSectors(titleSet_, first, count, out), 0);
}

const uint8_t* SectorReader::sector(uint32_t n, uint32_t limit)
{
    if (n >= first_ && n < first_ + good_)
        return block_.data() + static_cast<size_t>(n - first_) * kSectorSize;
    if (n >= sectors_ || n >= limit)
        return nullptr;
    // A read that stops short says nothing about the sector after: the
    // next block starts there, and only a sector that gives nothing twice
    // is bad.
    uint32_t count = std::min({kBlock, limit - n, sectors_ - n});
    first_ = n;
    good_ = static_cast<uint32_t>(readTwice(n, count, block_.data()));
    return good_ > 0 ? block_.data() : nullptr;
}

uint32_t SectorReader::nextReadable(uint32_t n, uint32_t limit)
{
    uint32_t end = std::min(limit, sectors_);
    uint64_t step = 1;
    for (uint64_t tried = 0, at = uint64_t{n} + 1; at < end; ++tried, at += step) {
        if (readTwice(static_cast<uint32_t>(at), 1, probe_.data()) == 1)
            return static_cast<uint32_t>(at);
        if (tried >= kSingleSteps)
            step = std::min<uint64_t>(step * 2, kLongestStep);
    }
    return limit;
}
