// The VOBUs of a title set, for cutting a PGC's range into pieces that
// convert on their own: where each VOBU starts (the title set's VOBU map,
// DvdTitleSet::vobuStarts), when it plays by its NAV pack, and whether its
// pictures decode without the VOBU before it (its first GOP header).
// Reads through the disc's reader; one thread.
#pragma once

#include "disc/disc_reader.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct VobuFacts {
    uint32_t start = 0, end = 0; // presentation times, 90 kHz, on the disc's own clock
    // Its first GOP is closed, or its first picture is also the first it
    // shows: nothing in it needs a picture of the VOBU before.
    bool standsAlone = false;
};

// The VOBU whose NAV pack is sector `sector` of the VOBs of title set
// `titleSet` (from 0); empty when that sector does not read or holds no NAV
// pack with times in order.
std::optional<VobuFacts> readVobuFacts(DiscReader& reader, int titleSet, uint32_t sector);

// The positions in `starts` (a VOBU map) of the VOBUs that start in sectors
// [first, last]: [from, to).
std::pair<size_t, size_t> vobusIn(const std::vector<uint32_t>& starts, uint32_t first, uint32_t last);
