#include "formats/dvd/dvd_input.h"

#include "engine/chapters.h"
#include "engine/input_opener.h"
#include "disc/dvd_hand_off.h"
#include "disc/dvd_read_report.h"
#include "formats/dvd/burn_in_stream.h"
#include "disc/packs.h"
#include "formats/dvd/pgc_stream.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kIoBufferSize = 32 * 1024;

// The reason goes to the library log and into the run's report, where
// the job finds it in words that name the disc, not the placeholder.
int refuse(const char* placeholder, int error, const std::string& reason)
{
    av_log(nullptr, AV_LOG_ERROR, "DVD input: %s\n", reason.c_str());
    updateDvdReadReport(placeholder, [&](DvdReadReport& r) {
        if (r.failure.empty())
            r.failure = reason;
    });
    return error;
}

int readPackets(void* opaque, uint8_t* buf, int size)
{
    return static_cast<ByteSource*>(opaque)->read(buf, size);
}

// The stream ids the description's audio and subtitle numbers name.
int chosenStreams(const DvdDisc& disc, const DvdDescription& d, PgcRange& range, std::string& reason)
{
    const DvdPgc* pgc = disc.pgc(d.titleSet, d.pgc);
    if (!pgc) {
        reason = "no title set " + std::to_string(d.titleSet) + " PGC " + std::to_string(d.pgc);
        return AVERROR(EINVAL);
    }
    const DvdTitleSet& vts = *disc.titleSet(d.titleSet);
    std::vector<DvdStream> audio = audioStreams(vts, *pgc);
    bool noAudio = audio.empty() && d.audio == 0;
    if (!noAudio && (d.audio < 0 || static_cast<size_t>(d.audio) >= audio.size())) {
        reason = "no audio stream " + std::to_string(d.audio);
        return AVERROR(EINVAL);
    }
    std::vector<DvdStream> subtitles = subtitleStreams(vts, *pgc);
    if (d.subtitle < 0 || static_cast<size_t>(d.subtitle) > subtitles.size()) {
        reason = "no subtitle stream " + std::to_string(d.subtitle);
        return AVERROR(EINVAL);
    }
    range.titleSet = d.titleSet;
    range.pgc = d.pgc;
    range.start = d.start;
    range.end = d.end;
    range.audioId = noAudio ? -1 : audio[static_cast<size_t>(d.audio)].id;
    range.subpictureId = d.subtitle > 0 ? subtitles[static_cast<size_t>(d.subtitle - 1)].id : -1;
    range.piece = d.piece;
    return 0;
}

// ---- The range's chapters, offered as the input's chapters ----

constexpr double kChapterSlack = 0.02; // less than a frame: a rounded bound, not a chapter

struct ChapterMark {
    int number; // in the title, from 1
    double start, end; // seconds on the input's clock
};

// The chapters that reach into the range, cut to it, on the input's clock.
std::vector<ChapterMark> rangeChapters(const DvdPgc& pgc, const PgcRange& range, const PgcStream& stream)
{
    // The first piece of a segmented row carries the row's chapters for all.
    if (range.piece.firstSector != DvdPiece::kWhole)
        return {};
    const double titleTime = stream.titleTimeAtFirstCell();
    const double clock = static_cast<double>(stream.clockAtFirstCell()) / 90000.0;
    std::vector<ChapterMark> marks;
    for (int k = 0; k < chapterCount(pgc); ++k) {
        const CellRange cells = chapterCells(pgc, k);
        const double start = std::max(secondsBefore(pgc, cells.first), range.start);
        const double end = std::min(secondsBefore(pgc, cells.end), range.end);
        if (end - start > kChapterSlack)
            marks.push_back({k + 1, clock + start - titleTime, clock + end - titleTime});
    }
    return marks;
}

void offerChapters(AVFormatContext* fc, const std::vector<ChapterMark>& marks)
{
    for (const ChapterMark& m : marks) {
        std::string title = "Chapter " + std::to_string(m.number);
        if (!engine_add_chapter(fc, m.number, AVRational{1, 90000}, llround(m.start * 90000), llround(m.end * 90000),
                                title.c_str()))
            return;
    }
}

// What the input tells the engine besides its packets: the range's
// chapters and its length in seconds.
struct RangeFacts {
    std::vector<ChapterMark> chapters;
    double seconds = 0;
};

std::unique_ptr<ByteSource> openRange(const char* placeholder, int lane, std::string& reason, int* error,
                                      RangeFacts& facts)
{
    std::optional<DvdDescription> d = readDvdDescription(reason, lane);
    *error = AVERROR(EINVAL);
    if (!d)
        return nullptr;
    facts.seconds = d->end - d->start;
    std::unique_ptr<DvdDisc> disc = DvdDisc::open(d->path);
    if (!disc) {
        reason = "not a DVD-Video disc: " + d->path;
        *error = AVERROR_INVALIDDATA;
        return nullptr;
    }
    PgcRange range;
    range.reportKey = placeholder;
    if ((*error = chosenStreams(*disc, *d, range, reason)) < 0)
        return nullptr;
    const DvdPgc pgc = *disc->pgc(d->titleSet, d->pgc);
    PictureSize size = pictureSize(*disc->titleSet(d->titleSet));
    std::unique_ptr<PgcStream> stream = PgcStream::open(std::move(disc), range, error, reason);
    if (!stream)
        return nullptr;
    facts.chapters = rangeChapters(pgc, range, *stream);
    if (range.subpictureId < 0)
        return stream;
    std::array<DvdColour, 16> palette = subpicturePalette(pgc);
    std::unique_ptr<BurnInStream> burnt = BurnInStream::open(std::move(stream), palette, size, error);
    if (!burnt)
        reason = "the range's video cannot be decoded for its subtitle";
    return burnt;
}

void freeIo(AVIOContext** pb)
{
    if (!*pb)
        return;
    delete static_cast<ByteSource*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

int openDvdInput(const char* filename, AVFormatContext** ctx, void*)
{
    int lane = placeholderLane(filename);
    if (lane < 0)
        return 0;
    std::string reason;
    int error = 0;
    RangeFacts facts;
    std::unique_ptr<ByteSource> stream = openRange(filename, lane, reason, &error, facts);
    releaseDvdHandOff(lane); // the description has been read: the next run may write its own
    if (!stream)
        return refuse(filename, error, reason);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, stream.get(), readPackets, nullptr, nullptr)
                             : nullptr;
    AVFormatContext* fc = pb ? avformat_alloc_context() : nullptr;
    if (!fc) {
        av_free(pb ? pb->buffer : buffer);
        avio_context_free(&pb);
        return AVERROR(ENOMEM);
    }
    const AVInputFormat* format = av_find_input_format(stream->formatName());
    stream.release();
    fc->pb = pb;
    fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    int rc = avformat_open_input(&fc, filename, format, nullptr);
    if (rc < 0) {
        freeIo(&pb);
        return rc;
    }
    offerChapters(fc, facts.chapters);
    // The demuxer cannot tell a stream's length; the engine bounds the
    // pictures a run may write by it (damaged timestamps).
    if (facts.seconds > 0)
        fc->duration = llround(facts.seconds * AV_TIME_BASE);
    *ctx = fc;
    return 1;
}

void closeDvdInput(AVFormatContext** ctx, void*)
{
    if (!*ctx)
        return;
    AVIOContext* pb = (*ctx)->pb;
    avformat_close_input(ctx);
    freeIo(&pb);
}

const EngineInputOpener kDvdInput = {openDvdInput, closeDvdInput, nullptr};

} // namespace

void dvd_input_register()
{
    engine_register_input_opener(&kDvdInput);
}

void dvd_input_unregister()
{
    engine_unregister_input_opener(&kDvdInput);
}
