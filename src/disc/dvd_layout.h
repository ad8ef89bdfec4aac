// What the IFO files of a DVD-Video say about its program chains, shared by
// the DVD reader library (src/dvd) and the DVD input: opening a disc with
// libdvdread, cell and chapter times, the audio and subtitle streams a PGC
// lists, numbered the same way for both, and its subpicture colours and
// picture size.
//
// A DvdDisc owns the libdvdread reader and the IFO handles it opened; the
// pointers it hands out live as long as it does. One thread at a time.
// Failures: open() gives null; lookups out of range give null or empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_types.h>

class DvdDisc {
public:
    // Opens a DVD-Video folder (with or without a trailing "/"), a device
    // or an ISO image. Each IFO is read from its BUP when it fails; a title
    // set that neither gives is left out (null, no PGCs; traced). Null when
    // the manager or every title set is unreadable, and at once for anything
    // that is not a file, device or folder (a FIFO, a socket) or a folder
    // whose IFO, BUP or VOB files are not all files or devices.
    static std::unique_ptr<DvdDisc> open(const std::string& path);
    ~DvdDisc();
    DvdDisc(const DvdDisc&) = delete;
    DvdDisc& operator=(const DvdDisc&) = delete;

    dvd_reader_t* reader() const { return reader_; }
    int titleSetCount() const { return static_cast<int>(titleSets_.size()); }
    // Title set i counts from 0 (VTS_01 is 0); null for one left out.
    const ifo_handle_t* titleSet(int i) const;
    int pgcCount(int titleSet) const;
    const pgc_t* pgc(int titleSet, int pgc) const;

private:
    DvdDisc() = default;
    dvd_reader_t* reader_ = nullptr;
    std::vector<ifo_handle_t*> titleSets_;
};

// A BCD playback time in seconds; the frame byte's top bits give the rate
// (25 or 29.97 frames per second).
double dvdTimeSeconds(const dvd_time_t& time);

// Cells [first, end) of a PGC, counted from 0.
struct CellRange {
    int first = 0;
    int end = 0;
};

int chapterCount(const pgc_t& pgc);
// The cells of chapter `chapter` (from 0): from its program's entry cell up
// to the next program's; empty when there is no such chapter.
CellRange chapterCells(const pgc_t& pgc, int chapter);
// Whether a cell is played on the first angle: outside angle blocks every
// cell is, inside one only the block's first cell.
bool onFirstAngle(const cell_playback_t& cell);
// Playing time of the cells on the first angle, seconds.
double cellSeconds(const pgc_t& pgc, CellRange cells);
// Playing time of cells [0, end) on the first angle, seconds.
double secondsBefore(const pgc_t& pgc, int end);

struct DvdStream {
    int id;           // stream id (MPEG audio 0xC0+s) or private substream (AC-3 0x80+s, 0x20+s subtitles, ...)
    std::string name; // display name: "English AC-3 2ch", "French"
};

// The streams the PGC marks available, in logical order, each id once.
std::vector<DvdStream> audioStreams(const ifo_handle_t& titleSet, const pgc_t& pgc);
std::vector<DvdStream> subtitleStreams(const ifo_handle_t& titleSet, const pgc_t& pgc);

// One colour of a PGC's subpicture palette, as the IFO holds it (ITU-R BT.601,
// studio range).
struct DvdColour {
    uint8_t y, cr, cb;
};
std::array<DvdColour, 16> subpicturePalette(const pgc_t& pgc);

// The title set's picture size: 720, 704 or 352 wide, 480 or 576 high (240
// or 288 at 352x240/288).
struct PictureSize {
    int width, height;
};
PictureSize pictureSize(const ifo_handle_t& titleSet);
