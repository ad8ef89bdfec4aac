// MP3 frames whose main data borrows from the frames before them decode at
// a seam only when that data is laid out behind the other encoder's frames:
// each frame's main data, read the way a decoder reads it, must come out as
// it went in.
#include "stitch/mp3_seam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo, no CRC: 417-byte frames
// with 32 bytes of side information.
constexpr int kFrameBytes = 417;
constexpr int kHeaderBytes = 4 + 32;
constexpr int kRoom = kFrameBytes - kHeaderBytes;

using Frame = std::vector<uint8_t>;

struct BitWriter {
    uint8_t* out;
    int at = 0;
    void put(int bits, int value)
    {
        for (int i = bits - 1; i >= 0; --i, ++at)
            if ((value >> i) & 1)
                out[at >> 3] |= uint8_t(0x80 >> (at & 7));
    }
};

// A frame whose main data begins `mainDataBegin` bytes before its room and
// is `length` bytes long (all in the first granule's first channel).
Frame frame(int mainDataBegin, int length)
{
    Frame f(kFrameBytes, 0);
    f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x00;
    BitWriter side{f.data() + 4};
    side.put(9, mainDataBegin);
    side.put(3, 0); // private bits
    side.put(8, 0); // scfsi
    for (int i = 0; i < 4; ++i) {
        side.put(12, i == 0 ? length * 8 : 0);
        side.put(47, 0);
    }
    return f;
}

struct Layout {
    int mainDataBegin;
    int length;
};

int mainDataBegin(const Frame& f)
{
    return f[4] << 1 | f[5] >> 7;
}

// part2_3_length of the first granule's first channel: side bits 20-31.
int mainDataLength(const Frame& f)
{
    return ((f[6] & 0x0F) << 8 | f[7]) / 8;
}

// Frames laid out as `layouts` says, their rooms filled with each frame's
// own data (bytes n * 16 + i) and 0xEE where no data lies.
std::vector<Frame> stream(const std::vector<Layout>& layouts, int first)
{
    std::vector<Frame> frames;
    for (const Layout& l : layouts)
        frames.push_back(frame(l.mainDataBegin, l.length));
    for (size_t n = 0; n < frames.size(); ++n)
        for (int b = kHeaderBytes; b < kFrameBytes; ++b)
            frames[n][size_t(b)] = 0xEE;
    for (size_t n = 0; n < frames.size(); ++n) {
        int64_t at = int64_t(n) * kRoom - layouts[n].mainDataBegin;
        for (int i = 0; i < layouts[n].length; ++i, ++at)
            frames[size_t(at / kRoom)][size_t(kHeaderBytes + at % kRoom)] = uint8_t((first + int(n)) * 16 + i % 16);
    }
    return frames;
}

// What a decoder reads as frame `n`'s main data in `frames`.
std::vector<uint8_t> mainData(const std::vector<Frame>& frames, size_t n)
{
    std::vector<uint8_t> data;
    int64_t at = int64_t(n) * kRoom - mainDataBegin(frames[n]);
    if (at < 0)
        return data;
    for (int i = 0; i < mainDataLength(frames[n]); ++i, ++at)
        data.push_back(frames[size_t(at / kRoom)][size_t(kHeaderBytes + at % kRoom)]);
    return data;
}

std::vector<uint8_t> expected(int frameNumber, int length)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < length; ++i)
        data.push_back(uint8_t(frameNumber * 16 + i % 16));
    return data;
}

std::vector<Mp3FrameBytes> bytes(std::vector<Frame>& frames, size_t from, size_t to)
{
    std::vector<Mp3FrameBytes> out;
    for (size_t i = from; i < to; ++i)
        out.push_back({frames[i].data(), int(frames[i].size())});
    return out;
}

struct Seam {
    const char* name;
    std::vector<Layout> tail;  // the piece before: its last frames
    std::vector<Layout> after; // the next piece: two frames of history, then the seam's first frames
    bool joins;
    int moved; // of the seam's first frames, how many get a new main_data_begin
};

class Mp3Seam : public testing::TestWithParam<Seam> {};

TEST_P(Mp3Seam, TheSeamsFramesDecodeAsTheyWereCoded)
{
    const Seam& s = GetParam();
    std::vector<Frame> tail = stream(s.tail, 1);
    std::vector<Frame> after = stream(s.after, 5);
    const std::vector<Frame> tailBefore = tail, afterBefore = after;

    const bool joined = joinMp3MainData(bytes(tail, 0, tail.size()), bytes(after, 0, 2), bytes(after, 2, after.size()));
    ASSERT_EQ(joined, s.joins);
    if (!joined) {
        EXPECT_EQ(tail, tailBefore);
        EXPECT_EQ(after, afterBefore);
        return;
    }
    // The joined stream: the tail, then the seam's frames.
    std::vector<Frame> out = tail;
    out.insert(out.end(), after.begin() + 2, after.end());
    for (size_t n = 0; n < out.size(); ++n) {
        const bool fromTail = n < tail.size();
        const Layout& l = fromTail ? s.tail[n] : s.after[n - tail.size() + 2];
        const int number = fromTail ? 1 + int(n) : 5 + int(n - tail.size()) + 2;
        EXPECT_EQ(mainData(out, n), expected(number, l.length)) << "frame " << n;
    }
    int moved = 0;
    for (size_t n = 2; n < after.size(); ++n)
        moved += mainDataBegin(after[n]) != mainDataBegin(afterBefore[n]);
    EXPECT_EQ(moved, s.moved);
}

const Seam kSeams[] = {
    // The first frame borrows less than the tail left free: its borrowed
    // bytes go into that room, nothing else changes.
    {"BorrowedBytesFitTheFreeRoom", {{0, 300}, {0, 200}}, {{0, 300}, {0, 250}, {100, 300}, {19, 300}, {0, 100}}, true, 0},
    // It borrows more than the tail left: it and the next start later,
    // until one with room to spare before it starts where it did.
    {"LaterFramesMoveUntilOneHadRoomToSpare",
     {{0, 300}, {0, 371}},
     {{0, 300}, {0, 150}, {200, 300}, {281, 300}, {0, 100}, {0, 50}},
     true,
     2},
    // The tail is full and every frame after the seam is full too: there
    // is nowhere to put the first one's data.
    {"NoRoomAnywhere", {{0, kRoom}, {0, kRoom}}, {{0, kRoom}, {0, kRoom - 100}, {100, kRoom}, {100, kRoom}}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Frames, Mp3Seam, testing::ValuesIn(kSeams),
                         [](const testing::TestParamInfo<Seam>& info) { return std::string(info.param.name); });

} // namespace
