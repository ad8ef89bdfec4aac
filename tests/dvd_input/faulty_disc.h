// A disc with faults a real one has, behind the program's disc reader:
// sectors that do not read (scratches) or read as zeros, VOB files that end
// early, reads that stop short, and packs scrambled as on an encrypted disc
// read without a CSS library. It wraps the real reader of a generated disc, so
// everything else about the disc is as generated.
#pragma once

#include "disc/disc_reader.h"
#include "formats/dvd/packs.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct SectorSpan {
    uint32_t first, last; // sectors of title set 1's VOBs, inclusive
    bool holds(uint32_t n) const { return n >= first && n <= last; }
};

struct DiscFaults {
    std::vector<SectorSpan> unreadable;
    uint32_t vobEnd = UINT32_MAX; // the VOBs end before this sector
    uint32_t readsAtMost = UINT32_MAX; // sectors one read gives at most
    std::vector<SectorSpan> scrambled; // their packs carry scrambled PES packets
    std::vector<SectorSpan> zeroed;    // they read, as zeros
};

class FaultyDisc : public DiscReader {
public:
    FaultyDisc(std::unique_ptr<DiscReader> disc, DiscFaults faults) : disc_(std::move(disc)), faults_(std::move(faults)) {}

    std::string volumeId() override { return disc_->volumeId(); }
    std::vector<uint8_t> infoFile(int titleSet, bool backup) override { return disc_->infoFile(titleSet, backup); }
    uint32_t titleSectors(int titleSet) override { return std::min(disc_->titleSectors(titleSet), faults_.vobEnd); }
    std::string placeOf(int titleSet, uint32_t sector) override { return disc_->placeOf(titleSet, sector); }

    int readSectors(int titleSet, uint32_t first, uint32_t count, uint8_t* out) override
    {
        ++reads;
        uint32_t n = 0;
        while (n < count && n < faults_.readsAtMost && first + n < titleSectors(titleSet) && !unreadable(first + n))
            ++n;
        if (n == 0)
            return -1;
        int read = disc_->readSectors(titleSet, first, n, out);
        for (int i = 0; i < read; ++i) {
            uint8_t* sector = out + static_cast<size_t>(i) * kSectorSize;
            if (within(faults_.scrambled, first + static_cast<uint32_t>(i)))
                scramble(sector);
            if (within(faults_.zeroed, first + static_cast<uint32_t>(i)))
                std::memset(sector, 0, kSectorSize);
        }
        return read;
    }

    int reads = 0;

private:
    static bool within(const std::vector<SectorSpan>& spans, uint32_t n)
    {
        for (const SectorSpan& s : spans)
            if (s.holds(n))
                return true;
        return false;
    }
    bool unreadable(uint32_t n) const { return within(faults_.unreadable, n); }
    // Sets the PES scrambling bits of a video or audio pack and garbles its
    // payload, as CSS leaves it; NAV packs stay clear, as on a real disc.
    static void scramble(uint8_t* sector)
    {
        PackStream pack = packStream(sector);
        if (pack.streamId != 0xBD && (pack.streamId < 0xC0 || pack.streamId > 0xEF))
            return;
        int pes = 14 + (sector[13] & 7);
        sector[pes + 6] |= 0x10;
        for (int i = pes + 9 + sector[pes + 8] + 8; i < kSectorSize; ++i)
            sector[i] ^= static_cast<uint8_t>(0x5A + i);
    }

    std::unique_ptr<DiscReader> disc_;
    DiscFaults faults_;
};

// Installs FaultyDisc with `faults` behind every disc this process opens,
// while it lives.
class FaultyDiscs {
public:
    explicit FaultyDiscs(DiscFaults faults)
    {
        setDiscReaderFactory([faults](const std::string& path) -> std::unique_ptr<DiscReader> {
            std::unique_ptr<DiscReader> real = openLibdvdreadReader(path);
            if (!real)
                return nullptr;
            return std::make_unique<FaultyDisc>(std::move(real), faults);
        });
    }
    ~FaultyDiscs() { setDiscReaderFactory({}); }
    FaultyDiscs(const FaultyDiscs&) = delete;
    FaultyDiscs& operator=(const FaultyDiscs&) = delete;
};
