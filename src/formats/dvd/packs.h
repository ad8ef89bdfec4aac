// The 2048-byte packs of a DVD's VOBs, as the DVD input edits them before
// the program-stream demuxer sees them: which stream a pack carries, the
// VOBU times of a NAV pack, and timestamp shifting. Pure functions on one
// sector; a malformed pack is left as it is and reports no stream.
#pragma once

#include <cstdint>

constexpr int kSectorSize = 2048;

struct PackStream {
    int streamId = -1;  // of the pack's first PES packet (0xE0 video, 0xBD private 1, 0xBF NAV, ...)
    int substream = -1; // first payload byte of private stream 1 (0x80 AC-3, 0x20 subtitles, ...)
};

PackStream packStream(const uint8_t* sector);

// Whether the sector starts with an MPEG-2 pack header.
bool isPack(const uint8_t* sector);

// Whether the pack carries `id`: a stream id from 0xC0 (MPEG audio) or, below
// that, a private-stream-1 substream.
bool packCarries(const PackStream& pack, int id);

// Start and end presentation times of the VOBU (90 kHz) from its NAV pack.
bool navPackTimes(const uint8_t* sector, uint32_t& start, uint32_t& end);

// From a NAV pack's DSI: the VOBU's last sector and the next VOBU of the
// same angle, relative to the NAV pack; `next` is 0 at the end of the cell.
struct VobuLinks {
    uint32_t last = 0;
    uint32_t next = 0;
};
bool navPackLinks(const uint8_t* sector, VobuLinks& links);

// MPEG-2 pictures that start in the video payload of the pack (picture
// start codes); `carry` holds the last bytes of the payload before, so that
// a start code split between two packs counts once. Start it at ~0.
int pictureStarts(const uint8_t* sector, uint32_t& carry);

// Whether the pack's PES packet is scrambled (CSS): its scrambling-control
// bits are set. A pack without a PES header says no.
bool packScrambled(const uint8_t* sector);

// Takes the PTS and DTS out of the pack's first PES packet (their bytes
// become stuffing), so that the decoder places the picture itself.
void clearTimestamps(uint8_t* sector);

// Adds `offset` (90 kHz, modulo 2^33) to the PTS and DTS of every PES
// packet in the pack.
void shiftTimestamps(uint8_t* sector, int64_t offset);

// The PTS of the pack's first PES packet (90 kHz), when it has one.
bool packPts(const uint8_t* sector, int64_t& pts);

// The audio access units that start in a pack of a DVD audio stream (AC-3,
// MPEG audio, LPCM), found from the private stream's first-unit pointer
// or the MPEG audio frame headers. An LPCM pack counts as one unit. Bytes
// of `data` before the first start end a unit of an earlier pack.
constexpr int kMaxAudioUnits = 16;
struct AudioUnits {
    int pes = 0;      // the PES packet
    int substream = 0; // its substream header (private stream 1); == data for MPEG audio
    int data = 0;     // first audio byte
    int end = 0;      // end of the PES packet
    int64_t pts = 0;  // of the first unit starting here
    int64_t ticks = 0; // 90 kHz per unit
    int count = 0;
    int starts[kMaxAudioUnits] = {};
};
// False when the pack is not audio of a kind read here or is malformed.
bool audioUnits(const uint8_t* sector, AudioUnits& units);

// Rewrites the pack to carry only audio bytes [from, to) of its units
// (data <= from < to <= end), with `pts` for the first unit starting there;
// the room left becomes padding.
void keepAudioBytes(uint8_t* sector, const AudioUnits& units, int from, int to, int64_t pts);

// What a private-stream-1 pack carries past its substream byte, and its PES
// packet's PTS (90 kHz), or -1 when it has none; false for other packs.
struct PackPayload {
    const uint8_t* data = nullptr;
    int size = 0;
    int64_t pts = -1;
};
bool privatePayload(const uint8_t* sector, PackPayload& payload);
