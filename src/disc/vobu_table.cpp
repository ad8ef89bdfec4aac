#include "disc/vobu_table.h"

#include "disc/packs.h"

#include <algorithm>

namespace {

// The first GOP header and picture of a VOBU lie in its first few packs.
constexpr uint32_t kHeadSectors = 16;

// In the video bytes: closed_gop of the first GOP header, or a first
// picture after it with temporal reference 0.
bool firstGopStandsAlone(const std::vector<uint8_t>& video)
{
    uint32_t code = ~0u;
    bool afterGop = false;
    for (size_t i = 0; i + 2 < video.size(); ++i) {
        code = code << 8 | video[i];
        if (code == 0x000001B8 && i + 4 < video.size()) {
            if (video[i + 4] & 0x40)
                return true;
            afterGop = true;
        } else if (code == 0x00000100 && afterGop) {
            return (video[i + 1] << 2 | video[i + 2] >> 6) == 0;
        }
    }
    return false;
}

} // namespace

std::optional<VobuFacts> readVobuFacts(DiscReader& reader, int titleSet, uint32_t sector)
{
    std::vector<uint8_t> head(size_t{kHeadSectors} * kSectorSize);
    int read = reader.readSectors(titleSet + 1, sector, kHeadSectors, head.data());
    VobuFacts facts;
    if (read < 1 || !navPackTimes(head.data(), facts.start, facts.end) || facts.end <= facts.start)
        return std::nullopt;
    std::vector<uint8_t> video;
    for (int i = 1; i < read; ++i) {
        const uint8_t* pack = head.data() + size_t(i) * kSectorSize;
        const uint8_t* data = nullptr;
        int size = 0;
        uint32_t start = 0, end = 0;
        if (navPackTimes(pack, start, end))
            break; // the next VOBU
        if (videoPayload(pack, data, size))
            video.insert(video.end(), data, data + size);
    }
    facts.standsAlone = firstGopStandsAlone(video);
    return facts;
}

std::pair<size_t, size_t> vobusIn(const std::vector<uint32_t>& starts, uint32_t first, uint32_t last)
{
    auto from = std::lower_bound(starts.begin(), starts.end(), first);
    auto to = std::upper_bound(from, starts.end(), last);
    return {size_t(from - starts.begin()), size_t(to - starts.begin())};
}
