// The byte stream the DVD input hands the program-stream demuxer: the
// sectors of the cells of one PGC that cover a time range, first angle only,
// each sector at most once (cells that overlap earlier ones are cut). Packs
// of every other audio and subpicture stream, and the NAV packs, are
// dropped. Cells are served whole: a range that starts or ends inside a
// cell gets all of it (chapter bounds, the ranges the program asks for, are
// cell bounds). The audio is cut to the pictures, to the audio unit: what is
// timed before the range's first decodable picture is dropped, and past the
// last cell the sectors are read on for the audio of the range's last
// pictures, which the disc muxes behind them.
//
// The NAV packs are hints, not orders. A cell is read sector by sector, a
// VOBU running from its NAV pack to the next; only inside interleaved cells
// (other angles' VOBUs between ours) is the link to the next VOBU followed,
// when it leads ahead, inside the cell, to a NAV pack. Each VOBU's times come
// from its NAV pack when they agree with its pictures' timestamps, else from
// the pictures; where a VOBU does not start where the one before ended (a
// new cell, a gap, a damaged clock) the timestamps are shifted so the
// input's clock runs on. A picture whose timestamp lies far from its VOBU's
// others loses it (the decoder places it) and counts as damage.
//
// A sector that cannot be read, one past the end of the VOB files, or one
// that holds no pack (zeroed) is a gap (sector_reader.h): the VOBU it falls in ends there, reading resumes at
// the next VOBU after it, and the clock closes up over it, so the row's
// file is shorter by what was lost. Gaps, damage and an encrypted disc (a
// VOBU whose packs mostly have their PES scrambling bits set; a scrambled
// pack here and there is damage and dropped) go into the run's DvdReadReport.
//
// A piece of a segmented row (conversion/segments.h, DvdPiece) reads part
// of the range: from the VOBU at `readFrom`, whose pictures and sound (all
// of it) come before the piece's own for its encoders' pre-roll, through the
// VOBUs of its pictures, from the one at `firstSector` to the one before
// `endSector`, and on past them for half a second more of sound
// (kPieceSoundAfter), which the piece after it shares. Its subpictures are
// the ones among its own pictures; times in its read report count from its
// first own picture.
//
// Owns the disc. One thread. read() gives AVERROR_EOF after the range's
// last sector (or a piece's sound), and AVERROR(EACCES) from the first
// scrambled pack on.
#pragma once

#include "disc/dvd_hand_off.h"
#include "disc/dvd_layout.h"
#include "disc/dvd_read_report.h"
#include "formats/dvd/byte_source.h"
#include "formats/dvd/sector_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How far a piece's sound goes past its pictures, 90 kHz.
constexpr int64_t kPieceSoundAfter = 45000;

struct PgcRange {
    int titleSet = 0;
    int pgc = 0;
    double start = 0; // seconds
    double end = 0;
    int audioId = -1; // the audio stream to keep; -1 for none
    int subpictureId = -1; // the subpicture substream to keep (0x20+s); -1 for none
    std::string reportKey; // the run's DvdReadReport
    // A piece of the range: VOBU starts in the range, in playing order.
    DvdPiece piece;
};

class PgcStream : public ByteSource {
public:
    // Null with *error set (an AVERROR) and `reason` when the PGC's cells in
    // the range are missing from the disc, nothing of them can be read, or
    // the disc is encrypted.
    static std::unique_ptr<PgcStream> open(std::unique_ptr<DvdDisc> disc, const PgcRange& range, int* error,
                                           std::string& reason);
    ~PgcStream() override = default;
    PgcStream(const PgcStream&) = delete;
    PgcStream& operator=(const PgcStream&) = delete;

    int read(uint8_t* buf, int size) override;
    const char* formatName() const override { return "mpeg"; }

    // The input's clock where the range's first cell starts (90 kHz), and
    // that cell's place in the title (seconds): the chapters are placed from
    // these.
    int64_t clockAtFirstCell() const { return clockStart_; }
    double titleTimeAtFirstCell() const { return titleTimeAtStart_; }

private:
    struct Span {
        uint32_t first; // sectors [first, last]
        uint32_t last;
        bool interleaved;
    };
    PgcStream() = default;
    bool buildSpans(const DvdPgc& pgc, const PgcRange& range);
    void startAt(uint32_t sector);
    void followPiece();
    int fillPending();
    int fillFromVobu();
    int fillReadingOn();
    bool assembleVobu();
    void beginVobu(const uint8_t* nav, const Span& span);
    void skipGap(uint32_t limit);
    void noteSkipped(uint32_t from, uint32_t count);
    void placeVobu();
    void takeVobu();
    bool keep(uint8_t* sector);
    bool keepReadingOn(uint8_t* sector);
    bool keepAudio(uint8_t* sector);
    bool readOn();
    void noteEncrypted();
    void report(const std::function<void(DvdReadReport&)>& change) const;
    double rangeSeconds(int64_t clock) const;

    std::unique_ptr<DvdDisc> disc_;
    std::optional<SectorReader> sectors_;
    std::string reportKey_;
    std::vector<Span> spans_;
    size_t span_ = 0;
    uint32_t next_ = 0; // next sector of spans_[span_]
    int64_t frameTicks_ = 3003;
    int audioId_ = -1;
    int subpictureId_ = -1;
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    int error_ = 0;

    // The VOBU being read: its sectors, and what its NAV pack says.
    std::vector<uint8_t> vobu_;
    uint32_t vobuSectors_ = 0;
    bool vobuHasNav_ = false;
    uint32_t scrambled_ = 0; // its packs with the PES scrambling bits set
    uint32_t navStart_ = 0, navEnd_ = 0;
    bool vobuCut_ = false;     // a gap ended it
    uint32_t resyncBudget_ = 0; // after a gap: sectors up to the next NAV pack cannot be decoded
    int gapsReported_ = 0;
    double lastGapAt_ = 0;
    uint32_t vobuLast_ = 0;    // in an interleaved cell: its last sector by the NAV pack
    uint32_t linkTarget_ = 0;  // in an interleaved cell: the next VOBU of the angle; 0 none
    uint32_t afterVobu_ = 0;   // after the VOBU whose link was followed; 0 when none was
    std::vector<int64_t> pictures_; // timestamps of the VOBU's pictures, in order
    int64_t pictureCount_ = 0;      // pictures that start in it
    std::vector<int64_t> sorted_;

    // The clock: raw times as the disc has them, shifted by offset_.
    bool haveVobu_ = false;
    int64_t rawEnd_ = 0;  // of the last VOBU placed
    int64_t endSlack_ = 0; // how much later than rawEnd_ the next VOBU may start and still follow on
    int64_t vobuEnd_ = 0; // the same, shifted
    int64_t offset_ = 0;
    int64_t clockStart_ = 0;
    double titleTimeAtStart_ = 0;
    int64_t vobuLow_ = 0, vobuHigh_ = 0; // the VOBU's pictures lie in [low, high) before the shift
    // The range's first decodable picture, on the shifted clock.
    int64_t rangeStart_ = INT64_MIN;
    // The sound kept: the range's, or a piece's (from its first sector read
    // to half a second past its pictures).
    int64_t soundFrom_ = INT64_MIN;
    int64_t soundUntil_ = INT64_MAX;
    // Where a piece's reading stands: before its pictures, at them, past them.
    enum class Part { Before, Own, After };
    Part part_ = Part::Own;
    uint32_t firstSector_ = DvdPiece::kWhole, endSector_ = DvdPiece::kWhole;
    uint32_t vobuFirst_ = 0; // the VOBU's first sector
    int64_t vobuStart_ = 0;  // its start, shifted
    bool unitKept_ = false; // the last audio unit that started was kept
    bool mayReadOn_ = false;
    bool readingOn_ = false;
    bool readOnDone_ = false;
    uint32_t readOnEnd_ = 0;    // first sector not read on to
    int64_t readOnClock_ = 0;   // end of the last VOBU passed when reading on
};
