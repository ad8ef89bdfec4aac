#include "formats/dvd/packs.h"

#include <algorithm>

#include <dvdread/nav_read.h>

namespace {

constexpr int64_t kClockWrap = int64_t{1} << 33;

bool startCodeAt(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Offset of the first PES packet, after the MPEG-2 pack header, its
// stuffing and the system header that NAV packs carry; -1 when the sector
// does not start with a pack header.
int firstPes(const uint8_t* sector)
{
    if (!startCodeAt(sector) || sector[3] != 0xBA || (sector[4] & 0xC0) != 0x40)
        return -1;
    int pos = 14 + (sector[13] & 7);
    if (startCodeAt(sector + pos) && sector[pos + 3] == 0xBB)
        pos += 6 + (sector[pos + 4] << 8 | sector[pos + 5]);
    return pos < kSectorSize - 9 ? pos : -1;
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int64_t readClock(const uint8_t* p)
{
    return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 | int64_t{p[3]} << 7 |
           (p[4] >> 1);
}

void writeClock(uint8_t* p, int64_t v)
{
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

void shiftClock(uint8_t* p, int64_t offset)
{
    writeClock(p, ((readClock(p) + offset) % kClockWrap + kClockWrap) % kClockWrap);
}

bool hasPesHeader(int streamId)
{
    // Padding and private stream 2 (NAV) carry no timestamps.
    return streamId == 0xBD || (streamId >= 0xC0 && streamId <= 0xEF);
}

} // namespace

PackStream packStream(const uint8_t* sector)
{
    int pos = firstPes(sector);
    PackStream pack;
    if (pos < 0 || !startCodeAt(sector + pos))
        return pack;
    pack.streamId = sector[pos + 3];
    int payload = pack.streamId == 0xBF ? pos + 6 : pos + 9 + sector[pos + 8];
    if ((pack.streamId == 0xBD || pack.streamId == 0xBF) && payload < kSectorSize)
        pack.substream = sector[payload];
    return pack;
}

bool packCarries(const PackStream& pack, int id)
{
    return id >= 0xC0 ? pack.streamId == id : pack.streamId == 0xBD && pack.substream == id;
}

bool navPackTimes(const uint8_t* sector, uint32_t& start, uint32_t& end)
{
    PackStream pack = packStream(sector);
    if (pack.streamId != 0xBF || pack.substream != 0x00)
        return false;
    // PCI general information: start and end times follow twelve bytes of
    // sector number, category and user-operation flags.
    int pci = firstPes(sector) + 7;
    if (pci + 20 > kSectorSize)
        return false;
    start = bigEndian32(sector + pci + 12);
    end = bigEndian32(sector + pci + 16);
    return true;
}

bool navPackLinks(const uint8_t* sector, VobuLinks& links)
{
    PackStream pack = packStream(sector);
    if (pack.streamId != 0xBF || pack.substream != 0x00)
        return false;
    // The DSI packet follows the PCI packet in the same pack.
    int pci = firstPes(sector);
    int dsi = pci + 6 + (sector[pci + 4] << 8 | sector[pci + 5]);
    if (dsi + 7 >= kSectorSize || !startCodeAt(sector + dsi) || sector[dsi + 3] != 0xBF || sector[dsi + 6] != 0x01)
        return false;
    // navRead_DSI reads a fixed size; a zero-padded copy keeps it inside.
    unsigned char bytes[1024] = {};
    std::copy(sector + dsi + 7, sector + kSectorSize, bytes);
    dsi_t info;
    navRead_DSI(&info, bytes);
    links.last = info.dsi_gi.vobu_ea;
    uint32_t next = info.vobu_sri.next_vobu & 0x3FFFFFFF;
    links.next = next == SRI_END_OF_CELL ? 0 : next;
    return true;
}

void shiftTimestamps(uint8_t* sector, int64_t offset)
{
    int pos = firstPes(sector);
    if (pos < 0)
        return;
    while (pos + 9 <= kSectorSize && startCodeAt(sector + pos)) {
        int streamId = sector[pos + 3];
        int length = (sector[pos + 4] << 8 | sector[pos + 5]) + 6;
        int flags = sector[pos + 7] >> 6;
        bool mpeg2 = (sector[pos + 6] & 0xC0) == 0x80;
        if (hasPesHeader(streamId) && mpeg2 && pos + 19 <= kSectorSize) {
            if (flags & 2)
                shiftClock(sector + pos + 9, offset);
            if (flags == 3)
                shiftClock(sector + pos + 14, offset);
        }
        pos += length;
    }
}

bool privatePayload(const uint8_t* sector, PackPayload& payload)
{
    int pos = firstPes(sector);
    if (pos < 0 || !startCodeAt(sector + pos) || sector[pos + 3] != 0xBD || (sector[pos + 6] & 0xC0) != 0x80)
        return false;
    int end = std::min(pos + 6 + (sector[pos + 4] << 8 | sector[pos + 5]), kSectorSize);
    int data = pos + 9 + sector[pos + 8] + 1; // past the substream byte
    if (data > end)
        return false;
    payload.data = sector + data;
    payload.size = end - data;
    payload.pts = (sector[pos + 7] & 0x80) ? readClock(sector + pos + 9) : -1;
    return true;
}
