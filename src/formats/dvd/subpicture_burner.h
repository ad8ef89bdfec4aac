// Burns one DVD subpicture stream into decoded pictures. take() decodes the
// stream's packets with libavcodec's DVD subtitle decoder (given the PGC's
// palette and the picture size) into events; paint() alpha-blends the event
// showing at a picture's time onto it, with the event's contrast as alpha.
// An event shows from its start to its end time; without an end, or where
// the next one starts first, it ends when the next one starts.
//
// Timestamps are in the time base given to open(); pictures come in
// presentation order, and an event's packet must be taken before its first
// picture is painted (BurnInStream holds pictures back for that). A packet
// that does not decode, or has no time, is dropped with its event. One
// thread.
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
    static std::unique_ptr<SubpictureBurner> open(const std::array<DvdColour, 16>& palette, int width, int height,
                                                  AVRational timeBase);
    ~SubpictureBurner();
    SubpictureBurner(const SubpictureBurner&) = delete;
    SubpictureBurner& operator=(const SubpictureBurner&) = delete;

    void take(const AVPacket* packet);
    // An 8-bit planar YUV picture of `format` and the burner's size.
    void paint(uint8_t* const planes[4], const int linesizes[4], AVPixelFormat format, int64_t pts);

private:
    struct Event {
        AVSubtitle sub; // each rect's palette holds alpha, Y, Cb, Cr (see inkOf)
        int64_t start;
        int64_t end; // < start: none
    };
    SubpictureBurner() = default;
    void add(const Event& event);
    uint32_t inkOf(uint32_t argb) const;

    AVCodecContext* decoder_ = nullptr;
    AVRational timeBase_{1, 90000};
    int width_ = 0, height_ = 0;
    std::array<DvdColour, 16> palette_{};
    std::array<uint32_t, 16> rgb_{};
    std::vector<Event> events_; // by start; a few at most
};
