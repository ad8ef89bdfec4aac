// Pack editing on hand-made sectors: what the generated discs do not show.
#include "disc/packs.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Sector = std::array<uint8_t, kSectorSize>;

// Spreads a 33-bit clock value over five bytes: the prefix and the top three bits, then 8, 7, 8
// and 7 bits, with a marker bit of 1 ending the first, third and fifth byte. With prefix 2, 90000
// becomes 21 00 05 BF 21 in hex.
void putClock(uint8_t* p, int prefix, int64_t v)
{
    p[0] = static_cast<uint8_t>(prefix << 4 | ((v >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

// Undoes putClock(), dropping the prefix and marker bits, so a test has to check the prefix by
// itself.
int64_t getClock(const uint8_t* p)
{
    return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 | int64_t{p[3]} << 7 |
           (p[4] >> 1);
}

// A pack holding one PES packet of `streamId` with PTS and DTS, the rest
// a padding packet.
Sector pesPack(int streamId, int64_t pts, int64_t dts, int substream = -1)
{
    Sector s{};
    // The low three bits of the last byte count stuffing bytes. They are 0 here, so the first
    // packet starts at offset 14.
    const uint8_t header[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(header), std::end(header), s.begin());
    uint8_t* pes = s.data() + 14;
    int length = 200;
    pes[0] = 0, pes[1] = 0, pes[2] = 1, pes[3] = static_cast<uint8_t>(streamId);
    // A packet's length field leaves out the six bytes up to its own end, so 200 bytes are written
    // as 194.
    pes[4] = static_cast<uint8_t>((length - 6) >> 8), pes[5] = static_cast<uint8_t>(length - 6);
    // 0xC0 announces both PTS and DTS, which take the 10 header bytes counted next. The payload
    // therefore starts at pes + 19, where the substream number goes.
    pes[6] = 0x81, pes[7] = 0xC0, pes[8] = 10;
    putClock(pes + 9, 3, pts);
    putClock(pes + 14, 1, dts);
    if (substream >= 0)
        pes[19] = static_cast<uint8_t>(substream);
    uint8_t* pad = pes + length;
    // Together the two packets must end exactly at the sector's end: 2048 - 14 - 200 - 6 leaves
    // 1828 bytes of padding.
    int padLength = kSectorSize - 14 - length - 6;
    pad[0] = 0, pad[1] = 0, pad[2] = 1, pad[3] = 0xBE;
    pad[4] = static_cast<uint8_t>(padLength >> 8), pad[5] = static_cast<uint8_t>(padLength);
    return s;
}

TEST(Packs, ShiftedTimestampsWrapRoundTheClock)
{
    const int64_t wrap = int64_t{1} << 33;
    const struct {
        // A plain shift, one that runs past 2^33 and one that falls below zero. In the second the
        // DTS, 3003 behind the PTS, lands exactly on 0.
        int64_t pts, offset, shifted;
    } cases[] = {{90000, 180180, 270180}, {wrap - 3003, 6006, 3003}, {3003, -6006, wrap - 3003}};
    for (const auto& c : cases) {
        Sector s = pesPack(0xE0, c.pts, c.pts - 3003);
        shiftTimestamps(s.data(), c.offset);
        EXPECT_EQ(getClock(s.data() + 14 + 9), c.shifted) << c.pts;
        // C++ keeps the sign of a remainder, so adding `wrap` and reducing again holds the
        // expected DTS within the clock's range for whatever case is added.
        EXPECT_EQ(getClock(s.data() + 14 + 14), ((c.shifted - 3003) % wrap + wrap) % wrap) << c.pts;
        EXPECT_EQ(s[14 + 9] >> 4, 3) << "PTS prefix kept";
        EXPECT_EQ(s[14 + 14] >> 4, 1) << "DTS prefix kept";
    }
}

TEST(Packs, StreamOfAPackIsItsFirstPacket)
{
    // Packets of stream 0xBD are told apart by their substream byte, while MPEG audio is known by
    // its stream id alone.
    EXPECT_TRUE(packCarries(packStream(pesPack(0xBD, 0, 0, 0x81).data()), 0x81));
    EXPECT_FALSE(packCarries(packStream(pesPack(0xBD, 0, 0, 0x80).data()), 0x81));
    EXPECT_FALSE(packCarries(packStream(pesPack(0xBD, 0, 0, 0x21).data()), 0x81));
    EXPECT_TRUE(packCarries(packStream(pesPack(0xC1, 0, 0).data()), 0xC1));
    EXPECT_FALSE(packCarries(packStream(pesPack(0xC0, 0, 0).data()), 0xC1));
    Sector junk{};
    // Without a pack start code there is no stream to name, and both navigation readers must
    // refuse the sector.
    junk.fill(0xFF);
    EXPECT_EQ(packStream(junk.data()).streamId, -1);
    uint32_t start = 0, end = 0;
    VobuLinks links;
    EXPECT_FALSE(navPackTimes(junk.data(), start, end));
    EXPECT_FALSE(navPackLinks(junk.data(), links));
}

// An audio pack filled to its end: 100 bytes ending an earlier unit, then
// units of `unit` bytes, the first at `pts`.
Sector audioPack(bool ac3, int unit, int64_t pts)
{
    Sector s{};
    const uint8_t header[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(header), std::end(header), s.begin());
    uint8_t* pes = s.data() + 14;
    int length = kSectorSize - 14 - 6;
    pes[0] = 0, pes[1] = 0, pes[2] = 1, pes[3] = ac3 ? 0xBD : 0xC0;
    pes[4] = static_cast<uint8_t>(length >> 8), pes[5] = static_cast<uint8_t>(length);
    // Only a PTS this time: five header bytes, so the payload starts at pes + 14.
    pes[6] = 0x81, pes[7] = 0x80, pes[8] = 5;
    putClock(pes + 9, 2, pts);
    uint8_t* data = pes + 14;
    if (ac3) {
        // The pointer counts from 1, where 1 is the byte right after it, so 100 bytes of an
        // earlier unit give 101.
        data[0] = 0x80, data[1] = 3, data[2] = 0, data[3] = 101; // the first unit 100 bytes in
        data += 4;
    }
    uint8_t* end = s.data() + kSectorSize;
    std::fill(data, end, uint8_t{0x55});
    // The last unit may run past the sector, as only its five header bytes must fit. AC-3 units
    // start at offsets 132, 900 and 1668, and the last has just 380 of its 768 bytes here.
    for (uint8_t* u = data + 100; u + 5 <= end; u += unit) {
        const uint8_t ac3Header[5] = {0x0B, 0x77, 0, 0, 0x14};       // 192 kbit/s, 48 kHz
        const uint8_t mpegHeader[5] = {0xFF, 0xFD, 0xA4, 0x04, 0x55}; // layer II, 192 kbit/s, 48 kHz
        std::copy_n(ac3 ? ac3Header : mpegHeader, 5, u);
    }
    return s;
}

int pesEnd(const Sector& s, int pos)
{
    return pos + 6 + (s[size_t(pos) + 4] << 8 | s[size_t(pos) + 5]);
}

// Cutting a pack keeps a valid pack: its packets fill the sector, the PTS
// and (for AC-3) the first-unit pointer name the first unit kept.
TEST(Packs, AudioUnitsAreFoundAndCutOff)
{
    for (bool ac3 : {true, false}) {
        SCOPED_TRACE(ac3 ? "AC-3" : "MPEG");
        int unit = ac3 ? 768 : 576;
        Sector s = audioPack(ac3, unit, 90000);
        AudioUnits u;
        ASSERT_TRUE(audioUnits(s.data(), u));
        // Ticks of the 90 kHz clock: 1536 AC-3 samples at 48 kHz last 32 ms, or 2880, and 1152
        // layer II samples last 24 ms, or 2160.
        EXPECT_EQ(u.ticks, ac3 ? 2880 : 2160);
        EXPECT_EQ(u.pts, 90000);
        ASSERT_EQ(u.count, ac3 ? 3 : 4);
        EXPECT_EQ(u.starts[0], u.data + 100);
        EXPECT_EQ(u.starts[1], u.data + 100 + unit);

        // Cutting two bytes leaves less room than the six-byte start of a padding packet, so the
        // header has to absorb them.
        for (int from : {u.starts[1], u.data + 2}) { // padding packet after, or stuffing in the header
            Sector cut = s;
            keepAudioBytes(cut.data(), u, from, u.end, 95000);
            AudioUnits v;
            ASSERT_TRUE(audioUnits(cut.data(), v));
            EXPECT_EQ(v.pts, 95000);
            EXPECT_TRUE(std::equal(cut.begin() + v.data, cut.begin() + v.data + (u.end - from), s.begin() + from));
            // A cut two bytes in leaves 98 of the earlier unit's 100 bytes before the first
            // header. A cut at the second unit leaves none.
            EXPECT_EQ(v.starts[0], v.data + (from == u.data + 2 ? 98 : 0));
            EXPECT_EQ(v.count, u.count - (from == u.starts[1] ? 1 : 0));
            int after = pesEnd(cut, 14);
            if (after < kSectorSize) {
                EXPECT_EQ(cut[size_t(after) + 3], 0xBE);
                EXPECT_EQ(pesEnd(cut, after), kSectorSize);
            } else {
                EXPECT_EQ(after, kSectorSize);
            }
        }
    }
}

} // namespace
