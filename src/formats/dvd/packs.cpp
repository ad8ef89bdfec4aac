/*
 * Reads and edits single DVD sectors in place, keeping nothing between calls except the `carry`
 * that the caller of pictureStarts holds. The readers find the first PES packet with firstPes,
 * then check its start code and stream id before using the fields behind them. Audio trimming
 * takes two steps: audioUnits records byte offsets and unit starts, and keepAudioBytes rebuilds
 * the pack from those offsets, so the layout must not change in between. Timestamps are edited
 * through readClock and writeClock, which keep them 33 bits wide.
 */
#include "formats/dvd/packs.h"

#include <algorithm>
#include <cstring>


namespace {

constexpr int64_t kClockWrap = int64_t{1} << 33;
// A DSI next-VOBU address that says the cell ends with this VOBU.
constexpr uint32_t kEndOfCell = 0x3FFFFFFF;

bool startCodeAt(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Offset of the first PES packet, after the MPEG-2 pack header, its
// stuffing and the system header that NAV packs carry; -1 when the sector
// does not start with a pack header.
int firstPes(const uint8_t* sector)
{
    // The top bits 01 of byte 4 mark an MPEG-2 pack header; an MPEG-1 one is refused because its
    // layout differs.
    if (!startCodeAt(sector) || sector[3] != 0xBA || (sector[4] & 0xC0) != 0x40)
        return -1;
    int pos = 14 + (sector[13] & 7);
    // The length field leaves out its own six leading bytes: a system header of length 18 moves
    // pos from 14 to 38.
    if (startCodeAt(sector + pos) && sector[pos + 3] == 0xBB)
        pos += 6 + (sector[pos + 4] << 8 | sector[pos + 5]);
    // Guarantees that bytes pos to pos + 9 lie inside the sector, which lets callers read the PES
    // flags and header length without a check of their own.
    return pos < kSectorSize - 9 ? pos : -1;
}

uint32_t bigEndian32(const uint8_t* p)
{
    // The casts matter: a plain byte promotes to int, and 0x80 or more shifted by 24 would not fit
    // it.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int64_t readClock(const uint8_t* p)
{
    // The 33 bits lie in groups of 3, 8, 7, 8 and 7, with a marker bit behind the first, third and
    // last group.
    return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 | int64_t{p[3]} << 7 |
           (p[4] >> 1);
}

void writeClock(uint8_t* p, int64_t v)
{
    // The upper four bits stay, as they tell a PTS from a DTS; the marker bits are set again. Bits
    // of v above 32 are masked off, so 2^33 is written as 0.
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

void shiftClock(uint8_t* p, int64_t offset)
{
    // % keeps the sign of a negative sum, hence the second wrap: clock 1000 with offset -3000
    // gives -2000, stored as 8589932592.
    writeClock(p, ((readClock(p) + offset) % kClockWrap + kClockWrap) % kClockWrap);
}

bool hasPesHeader(int streamId)
{
    // Padding and private stream 2 (NAV) carry no timestamps.
    return streamId == 0xBD || (streamId >= 0xC0 && streamId <= 0xEF);
}

int pesLength(const uint8_t* sector, int pos)
{
    // The declared length excludes the first six bytes; clamping to the sector end keeps a damaged
    // length from leading reads past it.
    return std::min(kSectorSize - pos, (sector[pos + 4] << 8 | sector[pos + 5]) + 6);
}

// AC-3 at 48 kHz: 4 bytes per kbit/s of the frame's rate.
int ac3FrameSize(const uint8_t* p)
{
    static const int kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    int code = p[4] & 0x3F;
    // The top two bits of byte 4 are zero at 48 kHz. Two neighbouring codes share each of the 19
    // rates, so codes from 38 on would run off the table; code 28 gives 384 kbit/s and 1536 bytes.
    if (p[0] != 0x0B || p[1] != 0x77 || (p[4] >> 6) != 0 || code >= 38)
        return 0;
    return 4 * kbps[code >> 1];
}

// MPEG-1 layer II or III at 48 kHz, the only MPEG audio a DVD carries.
int mpegFrameSize(const uint8_t* p)
{
    static const int layer2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int layer3[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    int layer = (p[1] >> 1) & 3, rate = p[2] >> 4;
    // Accepts the MPEG-1 sync with layer bits 2 (layer II) or 1 (layer III) and the 48 kHz index.
    // Rate 0 is free format and 15 is forbidden, so neither yields a length.
    if (p[0] != 0xFF || (p[1] & 0xF8) != 0xF8 || (layer != 2 && layer != 1) || rate == 0 || rate == 15 ||
        ((p[2] >> 2) & 3) != 1)
        return 0;
    // Layer II at rate index 10 is 192 kbit/s: 144 * 192 / 48 = 576 bytes, plus one when the
    // padding bit is set.
    return 144 * (layer == 2 ? layer2 : layer3)[rate] / 48 + ((p[2] >> 1) & 1);
}

// Starts of the units after `first`, each `size(unit)` long.
void followUnits(const uint8_t* sector, AudioUnits& u, int first, int (*size)(const uint8_t*))
{
    for (int at = first; at < u.end && u.count < kMaxAudioUnits;) {
        u.starts[u.count++] = at;
        // A unit whose first five bytes do not all fit is still recorded as a start, but its
        // length cannot be read, so the walk ends there.
        int length = at + 5 <= u.end ? size(sector + at) : 0;
        if (length <= 0)
            break;
        at += length;
    }
}

// The first offset in [from, end) where an MPEG audio frame starts whose
// successor, if it starts in the pack, is a frame too.
int firstMpegFrame(const uint8_t* sector, int from, int end)
{
    for (int at = from; at + 5 <= end; ++at) {
        int length = mpegFrameSize(sector + at);
        // Audio data can look like a sync word by chance, so the frame behind must match too. A
        // successor whose header does not fit before `end` cannot be tested, and the candidate is
        // then accepted.
        if (length > 0 && (at + length + 5 > end || mpegFrameSize(sector + at + length) > 0))
            return at;
    }
    return -1;
}

bool lpcmUnit(const uint8_t* sector, AudioUnits& u)
{
    int format = sector[u.substream + 5];
    int bits = 16 + 4 * (format >> 6), rate = (format >> 4 & 3) == 1 ? 96000 : 48000;
    int64_t bytesPerSecond = int64_t{rate} * ((format & 7) + 1) * bits / 8;
    // Size code 3 would come out as 28 bits and is refused.
    if (bits > 24 || u.data >= u.end)
        return false;
    // The whole payload is timed as one unit: 2016 bytes of 16-bit stereo at 48 kHz, 192000 bytes
    // a second, last 945 ticks.
    u.ticks = (u.end - u.data) * int64_t{90000} / bytesPerSecond;
    u.starts[u.count++] = u.data;
    return true;
}

} // namespace

bool packPts(const uint8_t* sector, int64_t& pts)
{
    int pos = firstPes(sector);
    // The PTS takes bytes 9 to 13 of the packet, so the sector must hold 14 bytes and the header
    // data at least 5. `pts` is left untouched on failure.
    if (pos < 0 || pos + 14 > kSectorSize || !startCodeAt(sector + pos) || !hasPesHeader(sector[pos + 3]) ||
        (sector[pos + 6] & 0xC0) != 0x80 || !(sector[pos + 7] & 0x80) || sector[pos + 8] < 5)
        return false;
    pts = readClock(sector + pos + 9);
    return true;
}

bool audioUnits(const uint8_t* sector, AudioUnits& u)
{
    PackStream pack = packStream(sector);
    u = AudioUnits{};
    u.pes = firstPes(sector);
    bool mpeg = pack.streamId >= 0xC0 && pack.streamId <= 0xC7;
    bool ac3 = pack.streamId == 0xBD && pack.substream >= 0x80 && pack.substream <= 0x87;
    bool lpcm = pack.streamId == 0xBD && pack.substream >= 0xA0 && pack.substream <= 0xA7;
    // Also covers a sector without a pack header: its stream id stays -1, so the negative u.pes is
    // never used as an offset below.
    if (!mpeg && !ac3 && !lpcm)
        return false;
    u.substream = u.pes + 9 + sector[u.pes + 8];
    u.end = u.pes + pesLength(sector, u.pes);
    // The substream header is 7 bytes for LPCM, 4 for AC-3 and absent for MPEG audio.
    // keepAudioBytes tells AC-3 by this difference of 4.
    u.data = u.substream + (mpeg ? 0 : lpcm ? 7 : 4);
    if (u.data > u.end)
        return false;
    if (!packPts(sector, u.pts))
        return true; // no unit starts here
    if (lpcm)
        return lpcmUnit(sector, u);
    u.ticks = mpeg ? 2160 : 2880; // 1152 or 1536 samples at 48 kHz
    // The AC-3 pointer counts from its own last byte, so a value of 1 means the first byte of
    // `data`.
    int first = mpeg ? firstMpegFrame(sector, u.data, u.end)
                     : u.substream + 3 + (sector[u.substream + 2] << 8 | sector[u.substream + 3]);
    if (first < u.data || first >= u.end)
        return !mpeg && first == u.substream + 3; // a pointer of 0: no unit starts here
    followUnits(sector, u, first, mpeg ? mpegFrameSize : ac3FrameSize);
    return true;
}

void keepAudioBytes(uint8_t* sector, const AudioUnits& u, int from, int to, int64_t pts)
{
    uint8_t out[kSectorSize];
    int header = u.data - u.substream;
    // 14 is the nine fixed PES bytes plus a five-byte PTS. A pack with recorded starts already had
    // a PTS, so the kept bytes fit.
    int used = u.pes + 14 + header + (to - from);
    int room = kSectorSize - used;
    // A padding packet needs six bytes for its own header; a smaller gap goes into the PES header
    // as stuffing. With room 3, the header data length becomes 8.
    int stuffing = room < 6 ? room : 0;
    std::memcpy(out, sector, static_cast<size_t>(u.pes + 4));
    uint8_t* pes = out + u.pes;
    int length = 8 + stuffing + header + (to - from);
    pes[4] = static_cast<uint8_t>(length >> 8);
    pes[5] = static_cast<uint8_t>(length);
    pes[6] = sector[u.pes + 6];
    pes[7] = 0x80; // the PTS alone
    pes[8] = static_cast<uint8_t>(5 + stuffing);
    // Sets the prefix of a lone PTS first, because writeClock preserves the upper four bits it
    // finds.
    pes[9] = 0x21;
    writeClock(pes + 9, pts);
    std::memset(pes + 14, 0xFF, static_cast<size_t>(stuffing));
    uint8_t* sub = pes + 14 + stuffing;
    std::memcpy(sub, sector + u.substream, static_cast<size_t>(header));
    std::memcpy(sub + header, sector + from, static_cast<size_t>(to - from));
    if (header == 4) {
        // AC-3: units that start in the kept bytes, and where the first does.
        int count = 0, first = 0;
        // Runs backwards so that `first` ends up as the earliest start kept.
        for (int i = u.count - 1; i >= 0; --i)
            if (u.starts[i] >= from && u.starts[i] < to)
                ++count, first = u.starts[i];
        // Mirrors the pointer reading in audioUnits: a unit at `from` itself gives 1, and 0 says
        // that none starts here.
        int pointer = count ? first - from + 1 : 0;
        sub[1] = static_cast<uint8_t>(count);
        sub[2] = static_cast<uint8_t>(pointer >> 8);
        sub[3] = static_cast<uint8_t>(pointer);
    }
    if (room >= 6) {
        uint8_t* pad = out + used;
        pad[0] = 0, pad[1] = 0, pad[2] = 1, pad[3] = 0xBE;
        pad[4] = static_cast<uint8_t>((room - 6) >> 8);
        pad[5] = static_cast<uint8_t>(room - 6);
        std::memset(pad + 6, 0xFF, static_cast<size_t>(room - 6));
    }
    std::memcpy(sector, out, kSectorSize);
}

bool isPack(const uint8_t* sector)
{
    return firstPes(sector) >= 0;
}

PackStream packStream(const uint8_t* sector)
{
    int pos = firstPes(sector);
    PackStream pack;
    if (pos < 0 || !startCodeAt(sector + pos))
        return pack;
    pack.streamId = sector[pos + 3];
    // A NAV packet has no flags or header length after its six leading bytes, so its payload
    // begins at once.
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
    // The DSI packet follows the PCI packet in the same pack; its data
    // holds the VOBU's end address at byte 8 and, in the search
    // information, the next VOBU at byte 314.
    int pci = firstPes(sector);
    int dsi = pci + 6 + (sector[pci + 4] << 8 | sector[pci + 5]);
    // The bound comes first, since a damaged PCI length could put `dsi` outside the sector; 318
    // covers the four-byte link at 314.
    if (dsi + 7 + 318 > kSectorSize || !startCodeAt(sector + dsi) || sector[dsi + 3] != 0xBF || sector[dsi + 6] != 0x01)
        return false;
    const uint8_t* data = sector + dsi + 7;
    links.last = bigEndian32(data + 8);
    // Drops the top two bits so that the comparison with kEndOfCell sees the address alone.
    uint32_t next = bigEndian32(data + 314) & 0x3FFFFFFF;
    links.next = next == kEndOfCell ? 0 : next;
    return true;
}

int pictureStarts(const uint8_t* sector, uint32_t& carry)
{
    int pos = firstPes(sector);
    if (pos < 0 || !startCodeAt(sector + pos) || (sector[pos + 6] & 0xC0) != 0x80)
        return 0;
    int end = pos + pesLength(sector, pos);
    int count = 0;
    for (int i = pos + 9 + sector[pos + 8]; i < end; ++i) {
        // A code is counted in the pack that holds its last byte: 00 00 at the end of one payload
        // and 01 00 at the start of the next match in the second.
        carry = carry << 8 | sector[i];
        count += carry == 0x00000100;
    }
    return count;
}

bool packScrambled(const uint8_t* sector)
{
    int pos = firstPes(sector);
    if (pos < 0 || !startCodeAt(sector + pos) || !hasPesHeader(sector[pos + 3]))
        return false;
    uint8_t flags = sector[pos + 6];
    return (flags & 0xC0) == 0x80 && (flags & 0x30) != 0;
}

void clearTimestamps(uint8_t* sector)
{
    int pos = firstPes(sector);
    if (pos < 0 || pos + 9 > kSectorSize || !startCodeAt(sector + pos) || !hasPesHeader(sector[pos + 3]) ||
        (sector[pos + 6] & 0xC0) != 0x80)
        return;
    int flags = sector[pos + 7] >> 6;
    // Flag value 1, a DTS without a PTS, is not valid and leaves the packet unchanged, as does 0.
    int bytes = flags == 3 ? 10 : flags == 2 ? 5 : 0;
    int header = sector[pos + 8];
    if (bytes == 0 || header < bytes || pos + 9 + header > kSectorSize)
        return;
    // The header keeps its length: the fields behind the timestamps move
    // up and the room left at its end becomes stuffing.
    uint8_t* fields = sector + pos + 9;
    // Without clearing the flags, the fields moved up would be read as a clock.
    sector[pos + 7] &= 0x3F;
    std::memmove(fields, fields + bytes, static_cast<size_t>(header - bytes));
    std::memset(fields + header - bytes, 0xFF, static_cast<size_t>(bytes));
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
        // The length is at least 6, so the walk always advances; it ends at the sector's end or
        // where no start code follows.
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
    // Points into the caller's sector, so it holds only while that buffer lives and is unchanged;
    // the size may be 0.
    payload.data = sector + data;
    payload.size = end - data;
    payload.pts = (sector[pos + 7] & 0x80) ? readClock(sector + pos + 9) : -1;
    return true;
}
