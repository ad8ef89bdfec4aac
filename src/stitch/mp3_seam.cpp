#include "stitch/mp3_seam.h"

#include <algorithm>

namespace {

// What one frame's header and side information say about its main data.
struct Layout {
    int sideStart = 0; // the side information, after the header and its CRC
    int headerBytes = 0; // header, CRC and side information
    int room = 0;        // the bytes after them
    int mainDataBegin = 0;
    int mainDataBytes = 0;
    bool mpeg1 = false;
    bool crc = false;
};

class BitReader {
public:
    explicit BitReader(const uint8_t* data) : data_(data) {}
    int read(int bits)
    {
        int value = 0;
        for (int i = 0; i < bits; ++i, ++at_)
            value = value << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
        return value;
    }
    void skip(int bits) { at_ += bits; }

private:
    const uint8_t* data_;
    int at_ = 0;
};

bool parse(const Mp3FrameBytes& frame, Layout& l)
{
    const uint8_t* h = frame.data;
    if (frame.size < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;   // 1 Layer III
    if (version == 1 || layer != 1)
        return false;
    l.crc = !(h[1] & 1);
    l.mpeg1 = version == 3;
    const bool mono = ((h[3] >> 6) & 3) == 3;
    const int channels = mono ? 1 : 2;
    l.sideStart = 4 + (l.crc ? 2 : 0);
    l.headerBytes = l.sideStart + (l.mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (frame.size < l.headerBytes)
        return false;
    l.room = frame.size - l.headerBytes;
    BitReader side(h + l.sideStart);
    l.mainDataBegin = side.read(l.mpeg1 ? 9 : 8);
    side.skip(l.mpeg1 ? (mono ? 5 : 3) + 4 * channels : (mono ? 1 : 2));
    int bits = 0;
    for (int granule = 0; granule < (l.mpeg1 ? 2 : 1); ++granule)
        for (int ch = 0; ch < channels; ++ch) {
            bits += side.read(12); // part2_3_length
            side.skip(l.mpeg1 ? 47 : 51);
        }
    l.mainDataBytes = (bits + 7) / 8;
    return true;
}

uint16_t crc16(const uint8_t* data, int size, uint16_t crc)
{
    for (int i = 0; i < size; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

void setMainDataBegin(const Mp3FrameBytes& frame, const Layout& l, int value)
{
    uint8_t* side = frame.data + l.sideStart;
    if (l.mpeg1) {
        side[0] = uint8_t(value >> 1);
        side[1] = uint8_t((side[1] & 0x7F) | (value & 1) << 7);
    } else {
        side[0] = uint8_t(value);
    }
    if (!l.crc)
        return;
    // The CRC covers the header's last two bytes and the side information.
    uint16_t crc = crc16(frame.data + l.sideStart, l.headerBytes - l.sideStart, crc16(frame.data + 2, 2, 0xFFFF));
    frame.data[4] = uint8_t(crc >> 8);
    frame.data[5] = uint8_t(crc);
}

// The rooms of some frames as one stretch of main-data space whose first
// byte is at position `start`.
class MainData {
public:
    MainData(const std::vector<Mp3FrameBytes>& frames, const std::vector<Layout>& layouts, int64_t start) : start_(start)
    {
        for (size_t i = 0; i < frames.size(); ++i)
            for (int b = 0; b < layouts[i].room; ++b)
                bytes_.push_back(frames[i].data + layouts[i].headerBytes + b);
    }
    int64_t start() const { return start_; }
    int64_t end() const { return start_ + int64_t(bytes_.size()); }
    uint8_t& at(int64_t position) const { return *bytes_[size_t(position - start_)]; }

private:
    int64_t start_;
    std::vector<uint8_t*> bytes_;
};

bool parseAll(const std::vector<Mp3FrameBytes>& frames, std::vector<Layout>& layouts)
{
    layouts.resize(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        if (!parse(frames[i], layouts[i]))
            return false;
    return true;
}

int64_t roomOf(const std::vector<Layout>& layouts)
{
    int64_t room = 0;
    for (const Layout& l : layouts)
        room += l.room;
    return room;
}

} // namespace

bool joinMp3MainData(const std::vector<Mp3FrameBytes>& tail, const std::vector<Mp3FrameBytes>& history,
                     const std::vector<Mp3FrameBytes>& head)
{
    std::vector<Layout> lt, lh, ld;
    if (tail.empty() || head.empty() || !parseAll(tail, lt) || !parseAll(history, lh) || !parseAll(head, ld))
        return false;
    // Positions: the tail's room (and the history's) ends at 0, the head's starts there.
    const MainData before(tail, lt, -roomOf(lt));
    const MainData earlier(history, lh, -roomOf(lh));
    const MainData after(head, ld, 0);
    const int64_t tailEnd = -int64_t(lt.back().room) - lt.back().mainDataBegin + lt.back().mainDataBytes;
    if (tailEnd > 0)
        return false;
    auto original = [&](int64_t x) { return x < 0 ? earlier.at(x) : after.at(x); };

    // Where each frame's data went, and where it goes now; frame `settled`
    // is the first that starts where it did.
    std::vector<int64_t> was(ld.size()), now(ld.size());
    int64_t roomStart = 0, free = std::max(tailEnd, before.start());
    size_t settled = ld.size();
    for (size_t j = 0; j < ld.size(); ++j) {
        was[j] = roomStart - ld[j].mainDataBegin;
        now[j] = std::max(free, was[j]);
        if (now[j] == was[j]) {
            settled = j;
            break;
        }
        if (now[j] > roomStart || now[j] + ld[j].mainDataBytes > after.end())
            return false;
        free = now[j] + ld[j].mainDataBytes;
        roomStart += ld[j].room;
    }
    if (settled == ld.size() || was[0] < earlier.start())
        return false;

    // From the first byte written to the settled frame's data (or the seam):
    // the moved frames' data where they go now, then what was there.
    const int64_t from = now[0], to = std::max<int64_t>(was[settled], 0);
    std::vector<uint8_t> bytes(size_t(to - from), 0);
    for (int64_t x = from; x < to; ++x) {
        uint8_t& out = bytes[size_t(x - from)];
        if (x >= was[settled]) {
            out = original(x);
            continue;
        }
        for (size_t j = 0; j < settled; ++j)
            if (x >= now[j] && x < now[j] + ld[j].mainDataBytes)
                out = original(was[j] + (x - now[j]));
    }
    for (int64_t x = from; x < to; ++x)
        (x < 0 ? before.at(x) : after.at(x)) = bytes[size_t(x - from)];
    roomStart = 0;
    for (size_t j = 0; j < settled; ++j) {
        setMainDataBegin(head[j], ld[j], int(roomStart - now[j]));
        roomStart += ld[j].room;
    }
    return true;
}
