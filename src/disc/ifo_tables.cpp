// Reading the IFO tables ourselves: libdvdread 6.1.3's readers leak what a
// table that fails halfway allocated, free a damaged manager table twice
// and share a PGC listed twice so that one bad copy is freed under the
// other. Only what the program uses is read, every offset checked against
// the file.
#include "disc/dvd_layout.h"

#include <cstring>

namespace {

constexpr size_t kSector = 2048;
// Title set IFO (VTSI_MAT) fields.
constexpr size_t kPgcitSector = 0xCC;
constexpr size_t kVideoAttributes = 0x200;
constexpr size_t kAudioCount = 0x203;
constexpr size_t kAudioAttributes = 0x204;
constexpr size_t kSubpictureCount = 0x255;
constexpr size_t kSubpictureAttributes = 0x256;
// The header ends at 0x256 + 192 = 790 bytes, past the last attribute that readAttributes reads,
// so checking this one size covers that whole function.
constexpr size_t kTitleSetHeader = kSubpictureAttributes + 32 * 6;
// PGC fields.
constexpr size_t kPgcHeader = 0xEC;
constexpr size_t kCellPlaybackSize = 24;
constexpr int kMaxPgcs = 9999;

// A big-endian view of the file's bytes. The number readers do not check their offsets, so a
// caller has to ask has() first. It keeps a reference, so the vector must outlive it.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
    // Testing `at` first keeps the subtraction from going below zero, and no sum is formed that a
    // huge offset could wrap.
    bool has(size_t at, size_t size) const { return at <= b_.size() && size <= b_.size() - at; }
    uint8_t u8(size_t at) const { return b_[at]; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(b_[at] << 8 | b_[at + 1]); }
    uint32_t u32(size_t at) const
    {
        return uint32_t{b_[at]} << 24 | uint32_t{b_[at + 1]} << 16 | uint32_t{b_[at + 2]} << 8 | b_[at + 3];
    }
    bool startsWith(const char* text) const
    {
        size_t n = std::strlen(text);
        return has(0, n) && std::memcmp(b_.data(), text, n) == 0;
    }

private:
    const std::vector<uint8_t>& b_;
};

// The caller must have checked that the 24 bytes at `at` lie in the file.
DvdCell readCell(const Bytes& b, size_t at)
{
    DvdCell cell;
    uint8_t flags = b.u8(at);
    // Flags 0x50 give mode 1 and type 1, the first cell of an angle block; 0x90 gives mode 2, a
    // cell inside it; 0xD0 gives mode 3, the last. With another type the cell keeps its default
    // block.
    int mode = flags >> 6, type = (flags >> 4) & 3;
    if (type == 1)
        cell.block = mode == 1 ? CellBlock::AngleFirst : mode == 3 ? CellBlock::AngleLast : CellBlock::AngleInside;
    cell.interleaved = flags & 0x04;
    cell.time = {b.u8(at + 4), b.u8(at + 5), b.u8(at + 6), b.u8(at + 7)};
    cell.firstSector = b.u32(at + 8);
    cell.lastSector = b.u32(at + 20);
    return cell;
}

// One PGC at `at`; empty when it points outside the file or its program
// map does not fit its cells.
std::optional<DvdPgc> readPgc(const Bytes& b, size_t at)
{
    if (!b.has(at, kPgcHeader))
        return std::nullopt;
    DvdPgc pgc;
    int programs = b.u8(at + 2), cells = b.u8(at + 3);
    for (size_t i = 0; i < pgc.audioControl.size(); ++i)
        pgc.audioControl[i] = b.u16(at + 0x0C + 2 * i);
    for (size_t i = 0; i < pgc.subpictureControl.size(); ++i)
        pgc.subpictureControl[i] = b.u32(at + 0x1C + 4 * i);
    for (size_t i = 0; i < pgc.palette.size(); ++i)
        pgc.palette[i] = b.u32(at + 0xA4 + 4 * i);
    // Both counts zero is a valid PGC, returned before its offsets are looked at. Just one of them
    // zero counts as damage below.
    if (programs == 0 && cells == 0)
        return pgc; // a PGC that plays nothing
    // Both offsets count from the start of the PGC, so an offset of zero, which would land on the
    // PGC itself, means the table is absent.
    size_t map = at + b.u16(at + 0xE6), playback = at + b.u16(at + 0xE8);
    if (programs == 0 || cells == 0 || programs > cells || map == at || playback == at || !b.has(map, programs) ||
        !b.has(playback, cells * kCellPlaybackSize))
        return std::nullopt;
    for (int p = 0; p < programs; ++p) {
        int entry = b.u8(map + p);
        // Entries are first cells numbered from 1 and must rise: with 5 cells, 1, 3, 5 passes and
        // 1, 3, 3 is refused. The p > 0 test keeps back() off an empty list.
        if (entry < 1 || entry > cells || (p > 0 && entry <= pgc.programs.back()))
            return std::nullopt;
        pgc.programs.push_back(entry);
    }
    for (int c = 0; c < cells; ++c) {
        DvdCell cell = readCell(b, playback + c * kCellPlaybackSize);
        // Both sectors belong to the cell, so equal numbers make a cell of one sector. A reversed
        // pair refuses the whole PGC.
        if (cell.lastSector < cell.firstSector)
            return std::nullopt;
        pgc.cells.push_back(cell);
    }
    return pgc;
}

void readAttributes(const Bytes& b, DvdTitleSet& ts)
{
    uint8_t video = b.u8(kVideoAttributes), size = b.u8(kVideoAttributes + 1);
    ts.videoFormat = (video >> 4) & 3;
    ts.displayAspect = (video >> 2) & 3;
    ts.pictureSize = (size >> 2) & 3;
    // The count byte can claim up to 255 streams; stopping at 8 keeps the reads inside the checked
    // header and out of the fields that follow.
    for (int n = 0; n < b.u8(kAudioCount) && n < 8; ++n) {
        size_t at = kAudioAttributes + 8 * static_cast<size_t>(n);
        // A first byte of 0xC4 splits into 6 from its top three bits and 1 from bits 2 and 3.
        ts.audio.push_back({b.u8(at) >> 5, (b.u8(at) >> 2) & 3, b.u16(at + 2), b.u8(at + 1) & 7});
    }
    for (int n = 0; n < b.u8(kSubpictureCount) && n < 32; ++n) {
        size_t at = kSubpictureAttributes + 6 * static_cast<size_t>(n);
        ts.subpictures.push_back({b.u8(at) & 3, b.u16(at + 2)});
    }
}

} // namespace

std::optional<int> managerTitleSets(const std::vector<uint8_t>& ifo)
{
    Bytes b(ifo);
    if (!b.startsWith("DVDVIDEO-VMG") || !b.has(0x3E, 2))
        return std::nullopt;
    // The signature proves only 12 bytes, which is why the two bytes of this count were checked
    // separately.
    int count = b.u16(0x3E);
    if (count < 1 || count > 99)
        return std::nullopt;
    return count;
}

// All or nothing: one damaged PGC refuses the title set, and `reason` is written only on failure.
std::optional<DvdTitleSet> readTitleSetTables(const std::vector<uint8_t>& ifo, std::string& reason)
{
    Bytes b(ifo);
    if (!b.startsWith("DVDVIDEO-VTS") || !b.has(0, kTitleSetHeader)) {
        reason = "not a title set's tables";
        return std::nullopt;
    }
    // The pointer counts sectors, so 3 means byte 6144. It is widened before the multiplication so
    // that a large value does not wrap in 32 bits. Zero would point back at the header and means
    // no table.
    size_t pgcit = static_cast<size_t>(b.u32(kPgcitSector)) * kSector;
    if (pgcit == 0 || !b.has(pgcit, 8)) {
        reason = "no PGC table";
        return std::nullopt;
    }
    int count = b.u16(pgcit);
    // This one check covers every entry the loop below reads: 8 bytes of table header, then 8
    // bytes for each PGC.
    if (count < 1 || count > kMaxPgcs || !b.has(pgcit + 8, static_cast<size_t>(count) * 8)) {
        reason = "a PGC table of " + std::to_string(count) + " entries";
        return std::nullopt;
    }
    DvdTitleSet ts;
    readAttributes(b, ts);
    for (int i = 0; i < count; ++i) {
        // The PGC's offset is the second half of its entry and counts from the start of the table;
        // for entry 2 it lies at byte 8 + 16 + 4 = 28. Entries with the same offset each get their
        // own copy.
        std::optional<DvdPgc> pgc = readPgc(b, pgcit + b.u32(pgcit + 8 + 8 * static_cast<size_t>(i) + 4));
        if (!pgc) {
            reason = "PGC " + std::to_string(i) + " is damaged";
            return std::nullopt;
        }
        ts.pgcs.push_back(std::move(*pgc));
    }
    return ts;
}
