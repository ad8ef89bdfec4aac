// What the IFO files of a DVD-Video say about its program chains, shared by
// the DVD reader library (src/dvd) and the DVD input: the title sets and
// their PGCs, cells and streams as plain records of our own, cell and
// chapter times, the audio and subtitle streams a PGC lists, numbered the
// same way for both, and its subpicture colours and picture size.
//
// A DvdDisc owns the disc's reader (disc_reader.h) and the tables read from
// it; each title set's tables come from its IFO, or from its BUP when the
// IFO's are damaged. A title set that neither copy gives is left out (no
// PGCs) and named in warnings(). Pointers handed out live as long as the
// DvdDisc. One thread at a time. Lookups out of range give null or empty.
#pragma once

#include "disc/disc_reader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A playback time as the IFO holds it: BCD hours, minutes, seconds and
// frames; the frame byte's top two bits give the rate (01 25, 11 29.97).
struct DvdTime {
    uint8_t hour = 0, minute = 0, second = 0, frame = 0;
};

enum class CellBlock { None, AngleFirst, AngleInside, AngleLast };

struct DvdCell {
    DvdTime time;
    uint32_t firstSector = 0;
    uint32_t lastSector = 0;
    CellBlock block = CellBlock::None;
    bool interleaved = false; // its VOBUs alternate with other angles' or branches'
};

struct DvdPgc {
    std::vector<DvdCell> cells;
    std::vector<int> programs; // each program's entry cell, from 1
    std::array<uint16_t, 8> audioControl{};
    std::array<uint32_t, 32> subpictureControl{};
    std::array<uint32_t, 16> palette{}; // 0x00 Y Cr Cb
};

struct DvdAudioAttributes {
    int format = 0; // 0 AC-3, 2/3 MPEG, 4 LPCM, 6 DTS
    int langType = 0;
    uint16_t langCode = 0;
    int channels = 0; // less one
};

struct DvdSubpictureAttributes {
    int type = 0; // 1: langCode names a language
    uint16_t langCode = 0;
};

struct DvdTitleSet {
    int videoFormat = 0;   // 0 NTSC, 1 PAL
    int displayAspect = 0; // 0 4:3, 3 16:9
    int pictureSize = 0;   // 0 720, 1 704, 2 352, 3 352 at half height
    std::vector<DvdAudioAttributes> audio;
    std::vector<DvdSubpictureAttributes> subpictures;
    std::vector<DvdPgc> pgcs;
};

// The title-set count a video manager's IFO gives; empty when the bytes
// are not a manager's.
std::optional<int> managerTitleSets(const std::vector<uint8_t>& ifo);
// A title set's tables from the bytes of its IFO (or BUP); empty, with the
// reason, when they are not a title set's or do not hold together.
std::optional<DvdTitleSet> readTitleSetTables(const std::vector<uint8_t>& ifo, std::string& reason);

class DvdDisc {
public:
    // Opens `path` through openDiscReader(). Null when it is no disc, when
    // neither manager copy reads, or when no title set does.
    static std::unique_ptr<DvdDisc> open(const std::string& path);
    // Reads the tables of a disc already opened.
    static std::unique_ptr<DvdDisc> open(std::unique_ptr<DiscReader> reader);

    DiscReader& reader() const { return *reader_; }
    int titleSetCount() const { return static_cast<int>(titleSets_.size()); }
    // Title set i counts from 0 (VTS_01 is 0); null for one left out.
    const DvdTitleSet* titleSet(int i) const;
    int pgcCount(int titleSet) const;
    const DvdPgc* pgc(int titleSet, int pgc) const;
    // One sentence per title set left out, naming it and its files.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    DvdDisc() = default;
    std::unique_ptr<DiscReader> reader_;
    std::vector<std::optional<DvdTitleSet>> titleSets_;
    std::vector<std::string> warnings_;
};

// A BCD playback time in seconds at the rate its frame byte names.
double dvdTimeSeconds(const DvdTime& time);

// Cells [first, end) of a PGC, counted from 0.
struct CellRange {
    int first = 0;
    int end = 0;
};

int chapterCount(const DvdPgc& pgc);
// The cells of chapter `chapter` (from 0): from its program's entry cell up
// to the next program's; empty when there is no such chapter.
CellRange chapterCells(const DvdPgc& pgc, int chapter);
// Whether a cell is played on the first angle: outside angle blocks every
// cell is, inside one only the block's first cell.
bool onFirstAngle(const DvdCell& cell);
// Playing time of the cells on the first angle, seconds.
double cellSeconds(const DvdPgc& pgc, CellRange cells);
// Playing time of cells [0, end) on the first angle, seconds.
double secondsBefore(const DvdPgc& pgc, int end);

struct DvdStream {
    int id;           // stream id (MPEG audio 0xC0+s) or private substream (AC-3 0x80+s, 0x20+s subtitles, ...)
    std::string name; // display name: "English AC-3 2ch", "French"
};

// The streams the PGC marks available, in logical order, each id once.
std::vector<DvdStream> audioStreams(const DvdTitleSet& titleSet, const DvdPgc& pgc);
std::vector<DvdStream> subtitleStreams(const DvdTitleSet& titleSet, const DvdPgc& pgc);

// One colour of a PGC's subpicture palette, as the IFO holds it (ITU-R BT.601,
// studio range).
struct DvdColour {
    uint8_t y, cr, cb;
};
std::array<DvdColour, 16> subpicturePalette(const DvdPgc& pgc);

// The title set's picture size: 720, 704 or 352 wide, 480 or 576 high (240
// or 288 at 352x240/288).
struct PictureSize {
    int width, height;
};
PictureSize pictureSize(const DvdTitleSet& titleSet);
