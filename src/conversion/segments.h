// Segmented rows: a title or chapter row long enough converts as pieces
// side by side, each an engine run over its part of the range (a segment
// run, engine/segment.h), joined by stream copy (stitch/stitch.h) into the
// row's file.
//
// Planning cuts the row's range at VOBUs whose first GOP decodes on its own
// (a cell's start or any VOBU inside a cell), as near as the disc allows to
// equal parts of at least `minSeconds`, as many as the threads (K = threads,
// fewer for a short row). Each cut says where its pictures start on the
// disc, where its DVD input starts reading (about a second earlier, at a
// VOBU that starts cleanly too: the pictures and sound there prime the
// piece's encoders, so that they stand where the longer run's would), and
// where both stand in the row's file, on the disc's own 90 kHz clock as
// the DVD input runs it (every cell's time added to the ones before).
//
// Planning reads the cells' first and last NAV packs and a few more near
// each cut through the disc's reader; one thread. A row that cannot be cut
// cleanly (too short, angles, NAV times that do not agree with the cells')
// gets no plan, and the reason, and converts as one run.
//
// A job converts in pieces when it has fewer rows than threads and at least
// one of them is cut: the rows go one after the other, a cut one as its
// pieces side by side, each piece in a lane of its own (an engine runner,
// a DVD hand-off lane, a temporary file) with the threads shared out, the
// others as one run with all the threads. To the user a cut row is one row:
// one file, one line of progress (its pieces' encoded seconds added up),
// Pause and Stop for all its pieces. A piece that fails fails the row with
// its reason (times in it are the row's); a Stop keeps the pieces done
// before the first one that is not, joined, as the row's cut file (or the
// first piece as far as it got), as any stopped row's file is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DvdDisc;
struct Job;
struct ProfileRecord;

struct SegmentLimits {
    int threads = 1;
    double minSeconds = 30;    // the shortest piece
    double minRowSeconds = 60; // the shortest row that is cut at all
};

struct SegmentCut {
    uint32_t firstSector = 0; // the VOBU its pictures start with
    uint32_t readFrom = 0;    // where its input starts reading: a VOBU that starts cleanly
    int64_t at = 0;           // its first picture in the row's file, 90 kHz
    int64_t readAt = 0;       // the first picture its input reads, 90 kHz
};

struct SegmentPlan {
    std::vector<SegmentCut> pieces; // in order, the first at the range's start; none: one run
    int64_t ticks = 0;              // the range's length, 90 kHz
    std::string reason;             // why there are no pieces
};

// The plan for the row of chapter `chapter` (-1: the whole PGC) of PGC
// `pgc` of title set `titleSet` (both from 0).
SegmentPlan planSegments(const DvdDisc& disc, int titleSet, int pgc, int chapter, const SegmentLimits& limits);

// The limits a job's rows are planned with: pieces of at least
// `minPieceSeconds`, a piece a thread (an H.264 row a piece for each two),
// at most a piece a DVD hand-off lane.
SegmentLimits pieceLimits(int threads, const ProfileRecord& profile, double minPieceSeconds);

// The plans for the job's rows when it converts in pieces (see above);
// empty when it does not. Worker thread.
std::vector<SegmentPlan> planJobPieces(Job& job);
// Converts the job's rows as planJobPieces planned them. Worker thread.
void convertRowsInPieces(Job& job, const std::vector<SegmentPlan>& plans);
