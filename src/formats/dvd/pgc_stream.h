// The byte stream the DVD input hands the program-stream demuxer: the
// sectors of the cells of one PGC that cover a time range, first angle only
// (cells of other angles skipped; inside interleaved cells the VOBUs are
// followed from one NAV pack to the next of the same angle; a damaged link,
// one that leaves the cell or leads to no NAV pack, is not followed). Packs of every
// other audio and subpicture stream, and the NAV packs, are dropped, and
// timestamps are shifted so the clock runs on where one VOBU's end differs
// from the next one's start. Cells are served whole: a range that starts or
// ends inside a cell gets all of it (chapter bounds, the ranges the program
// asks for, are cell bounds). The audio is cut to the pictures, to the audio
// unit: what is timed before the range's first decodable picture is
// dropped, and past the last cell the sectors are read on for the audio of
// the range's last pictures, which the disc muxes behind them.
//
// Owns the disc and the title VOBs it reads. One thread. read() gives
// AVERROR_EOF after the range's last sector and AVERROR(EIO) from the first
// sector that cannot be read on (never a short end).
#pragma once

#include "disc/dvd_layout.h"
#include "formats/dvd/byte_source.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <dvdread/dvd_reader.h>

struct PgcRange {
    int titleSet = 0;
    int pgc = 0;
    double start = 0; // seconds
    double end = 0;
    int audioId = -1; // the audio stream to keep; -1 for none
    int subpictureId = -1; // the subpicture substream to keep (0x20+s); -1 for none
};

class PgcStream : public ByteSource {
public:
    // Null with *error set (an AVERROR) when the PGC's cells in the range
    // are missing from the disc or lie outside its VOBs.
    static std::unique_ptr<PgcStream> open(std::unique_ptr<DvdDisc> disc, const PgcRange& range, int* error);
    ~PgcStream() override;
    PgcStream(const PgcStream&) = delete;
    PgcStream& operator=(const PgcStream&) = delete;

    int read(uint8_t* buf, int size) override;
    const char* formatName() const override { return "mpeg"; }

private:
    struct Span {
        uint32_t first; // sectors [first, last]
        uint32_t last;
    };
    PgcStream() = default;
    int fillPending();
    bool readBlocks(uint32_t count, uint8_t* sectors);
    void takeSectors(uint8_t* sectors, uint32_t count);
    bool findFirstPicture();
    void startVobu(const uint8_t* first, const Span& span);
    bool keepReadingOn(uint8_t* sector);
    bool keepAudio(uint8_t* sector);
    bool readOn();
    bool linkMissed(const uint8_t* first);
    bool keep(uint8_t* sector);

    std::unique_ptr<DvdDisc> disc_;
    dvd_file_t* vobs_ = nullptr;
    std::vector<Span> spans_;
    size_t span_ = 0;
    uint32_t next_ = 0;      // next sector of spans_[span_]
    bool atVobuStart_ = true; // next_ starts a VOBU
    uint32_t vobuLast_ = 0;  // last sector of the VOBU being read
    uint32_t nextVobu_ = 0;  // where the next VOBU of the angle starts
    uint32_t afterVobu_ = 0; // after the VOBU whose link was followed; 0 when none was
    int audioId_ = -1;
    int subpictureId_ = -1;
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    int error_ = 0;
    bool haveVobu_ = false;
    int64_t vobuEnd_ = 0; // end of the last VOBU, shifted
    int64_t offset_ = 0;
    // The range in the shifted clock: its first decodable picture to the
    // end of its last VOBU (known when reading on).
    int64_t rangeStart_ = INT64_MIN;
    int64_t rangeEnd_ = INT64_MAX;
    bool unitKept_ = false; // the last audio unit that started was kept
    uint32_t vobSectors_ = 0;
    bool mayReadOn_ = false;
    bool readingOn_ = false;
    bool readOnDone_ = false;
    uint32_t readOnEnd_ = 0;    // first sector not read on to
    int64_t readOnClock_ = 0;   // end of the last VOBU passed when reading on
};
