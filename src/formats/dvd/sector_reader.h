// Reads the sectors of a title set's VOBs for the DVD input, block by block
// ahead, the way a scratched disc allows: a read that gives nothing is
// retried once (one that stops short goes on from where it stopped); then
// the sectors after the bad one are tried one at a time,
// and after kSingleSteps of them in steps that double (up to kLongestStep),
// until one reads. A VOB file that ends early is a gap to its range's end.
//
// One thread. Pointers stay valid until the next call.
#pragma once

#include "disc/disc_reader.h"

#include <cstdint>
#include <vector>

class SectorReader {
public:
    static constexpr uint32_t kBlock = 16;
    static constexpr uint32_t kSingleSteps = 16;
    static constexpr uint32_t kLongestStep = 1024;

    SectorReader(DiscReader& disc, int titleSet);

    // Sector n (n < limit, reading ahead no further than limit), or null
    // when it cannot be read.
    const uint8_t* sector(uint32_t n, uint32_t limit);
    // After sector(n) gave null: the first sector from n on that reads, or
    // `limit` when none before it does.
    uint32_t nextReadable(uint32_t n, uint32_t limit);

    DiscReader& disc() const { return disc_; }
    int titleSet() const { return titleSet_; }

private:
    int readTwice(uint32_t first, uint32_t count, uint8_t* out);

    DiscReader& disc_;
    int titleSet_;
    uint32_t sectors_;
    std::vector<uint8_t> block_;
    uint32_t first_ = 0;   // the block holds sectors [first_, first_ + good_)
    uint32_t good_ = 0;
    std::vector<uint8_t> probe_;
};
