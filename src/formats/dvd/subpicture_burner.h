// Burns one DVD subpicture stream into decoded pictures. take() gathers the
// stream's packs into subpicture units and decodes them with libavcodec's
// DVD subtitle decoder (given the PGC's palette and the title set's picture
// size) into events; paint() alpha-blends the event
// showing at a picture's time onto it, with the event's contrast as alpha.
// An event shows from its start to its end time; without an end, or where
// the next one starts first, it ends when the next one starts.
//
// Timestamps are 90 kHz, as the packs hold them; pictures come in
// presentation order, and an event's unit must be taken before its first
// picture is painted (BurnInStream holds pictures back for that). A unit
// that does not decode, or is cut short by the next one (a damaged size), is
// dropped with its event. One thread.
#pragma once

#include "disc/dvd_layout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

class SubpictureBurner {
public:
    // Null when the decoder cannot be opened.
    static std::unique_ptr<SubpictureBurner> open(const std::array<DvdColour, 16>& palette, PictureSize size);
    ~SubpictureBurner();
    SubpictureBurner(const SubpictureBurner&) = delete;
    SubpictureBurner& operator=(const SubpictureBurner&) = delete;

    // One pack's payload past its substream byte; pts < 0 where it has none.
    void take(const uint8_t* data, int size, int64_t pts);
    // An 8-bit planar YUV picture; other formats are left as they are.
    void paint(uint8_t* const planes[4], const int linesizes[4], AVPixelFormat format, int width, int height,
               int64_t pts);

private:
    struct Event {
        AVSubtitle sub; // each rect's palette holds alpha, Y, Cb, Cr (see inkOf)
        int64_t start;
        int64_t end; // < start: none
    };
    SubpictureBurner() = default;
    void decodeUnit(int size);
    void add(const Event& event);
    uint32_t inkOf(uint32_t argb) const;

    AVCodecContext* decoder_ = nullptr;
    std::array<DvdColour, 16> palette_{};
    std::array<uint32_t, 16> rgb_{};
    std::vector<Event> events_; // by start; a few at most
    std::vector<uint8_t> unit_; // the subpicture unit being gathered
    int64_t unitPts_ = 0;
    AVPacket* unitPacket_ = nullptr;
};
