// The one way into a disc's bytes: a DVD-Video folder, image or device
// opened once, asked for its volume identifier, the bytes of its IFO and BUP
// files, and the sectors of its title VOBs. libdvdread lives behind it and
// nowhere else; what the library has to say goes to the trace hook, never to
// standard output.
//
// openDiscReader() opens through the installed factory (libdvdread unless a
// test installed another), so a test can put a disc with bad sectors behind
// the whole program. A reader is used by one thread at a time; different
// readers may be used at once.
//
// Title sets count from 1 (VTS_01 is 1); title set 0 is the video manager.
// Sectors count from the first sector of the title set's first title VOB,
// across its VOB files, as cells name them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DiscReader {
public:
    virtual ~DiscReader() = default;

    // The volume identifier the disc itself carries (UDF, else ISO 9660),
    // without padding; empty for a folder or when it has none.
    virtual std::string volumeId() = 0;
    // The whole IFO file of a title set (0: VIDEO_TS.IFO), or its backup
    // copy (the BUP); empty when it cannot be read.
    virtual std::vector<uint8_t> infoFile(int titleSet, bool backup) = 0;
    // Sectors of the title set's title VOBs; 0 when it has none.
    virtual uint32_t titleSectors(int titleSet) = 0;
    // Reads `count` sectors from `first` into `out` (count * 2048 bytes).
    // Returns how many were read from the start: a short count or -1 means
    // the rest could not be read.
    virtual int readSectors(int titleSet, uint32_t first, uint32_t count, uint8_t* out) = 0;
    // Where a sector lies on the disc, for messages: "VTS_01_1.VOB, sector 1234".
    virtual std::string placeOf(int titleSet, uint32_t sector) = 0;
};

using DiscReaderFactory = std::function<std::unique_ptr<DiscReader>(const std::string& path)>;

// Opens a DVD-Video folder (with or without a trailing "/"), an image or a
// device; null when it is none, and at once for anything that is not a
// file, device or folder (a FIFO would block the library for ever).
std::unique_ptr<DiscReader> openDiscReader(const std::string& path);
// The libdvdread reader, whatever factory is installed.
std::unique_ptr<DiscReader> openLibdvdreadReader(const std::string& path);
// Installs the factory openDiscReader() uses; an empty one restores
// libdvdread. For tests.
void setDiscReaderFactory(DiscReaderFactory factory);

// "VTS_01_1.VOB, sector 1234" for sector `sector` of a title set's VOBs
// whose files hold `partSectors` sectors each.
std::string vobPlace(int titleSet, const std::vector<uint32_t>& partSectors, uint32_t sector);
