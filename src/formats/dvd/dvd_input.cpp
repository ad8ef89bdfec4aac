#include "formats/dvd/dvd_input.h"

#include "engine/chapters.h"
#include "engine/input_opener.h"
#include "disc/dvd_hand_off.h"
#include "formats/dvd/burn_in_stream.h"
#include "formats/dvd/packs.h"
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

int refuse(int error, const std::string& reason)
{
    av_log(nullptr, AV_LOG_ERROR, "DVD input: %s\n", reason.c_str());
    return error;
}

int readPackets(void* opaque, uint8_t* buf, int size)
{
    return static_cast<ByteSource*>(opaque)->read(buf, size);
}

// The stream ids the description's audio and subtitle numbers name.
int chosenStreams(const DvdDisc& disc, const DvdDescription& d, PgcRange& range, std::string& reason)
{
    const pgc_t* pgc = disc.pgc(d.titleSet, d.pgc);
    if (!pgc) {
        reason = "no title set " + std::to_string(d.titleSet) + " PGC " + std::to_string(d.pgc);
        return AVERROR(EINVAL);
    }
    const ifo_handle_t& vts = *disc.titleSet(d.titleSet);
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
    range = {d.titleSet, d.pgc, d.start, d.end, noAudio ? -1 : audio[static_cast<size_t>(d.audio)].id,
             d.subtitle > 0 ? subtitles[static_cast<size_t>(d.subtitle - 1)].id : -1};
    return 0;
}

// ---- The range's chapters, offered as the input's chapters ----

constexpr double kChapterSlack = 0.02; // less than a frame: a rounded bound, not a chapter

struct ChapterMark {
    int number; // in the title, from 1
    double start, end; // seconds on the input's clock
};

// The start time the NAV pack of the range's first cell gives: the input's
// clock begins there and runs on across cells.
bool firstVobuStart(const DvdDisc& disc, const PgcRange& range, const pgc_t& pgc, double* titleTime, double* clock)
{
    for (int i = 0; i < pgc.nr_of_cells; ++i) {
        const cell_playback_t& cell = pgc.cell_playback[i];
        if (!onFirstAngle(cell) || secondsBefore(pgc, i + 1) <= range.start + kChapterSlack)
            continue;
        dvd_file_t* vobs = DVDOpenFile(disc.reader(), range.titleSet + 1, DVD_READ_TITLE_VOBS);
        uint8_t sector[kSectorSize];
        uint32_t start = 0, end = 0;
        bool read = vobs && DVDReadBlocks(vobs, static_cast<int>(cell.first_sector), 1, sector) == 1 &&
                    navPackTimes(sector, start, end);
        if (vobs)
            DVDCloseFile(vobs);
        *titleTime = secondsBefore(pgc, i);
        *clock = start / 90000.0;
        return read;
    }
    return false;
}

// The chapters that reach into the range, cut to it, on the input's clock.
std::vector<ChapterMark> rangeChapters(const DvdDisc& disc, const PgcRange& range)
{
    const pgc_t* pgc = disc.pgc(range.titleSet, range.pgc);
    double titleTime = 0, clock = 0;
    std::vector<ChapterMark> marks;
    if (!pgc || !pgc->cell_playback || !firstVobuStart(disc, range, *pgc, &titleTime, &clock))
        return marks;
    for (int k = 0; k < chapterCount(*pgc); ++k) {
        const CellRange cells = chapterCells(*pgc, k);
        const double start = std::max(secondsBefore(*pgc, cells.first), range.start);
        const double end = std::min(secondsBefore(*pgc, cells.end), range.end);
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

std::unique_ptr<ByteSource> openRange(int lane, std::string& reason, int* error, std::vector<ChapterMark>* chapters)
{
    std::optional<DvdDescription> d = readDvdDescription(reason, lane);
    *error = AVERROR(EINVAL);
    if (!d)
        return nullptr;
    std::unique_ptr<DvdDisc> disc = DvdDisc::open(d->path);
    if (!disc) {
        reason = "not a DVD-Video disc: " + d->path;
        *error = AVERROR_INVALIDDATA;
        return nullptr;
    }
    PgcRange range;
    if ((*error = chosenStreams(*disc, *d, range, reason)) < 0)
        return nullptr;
    *chapters = rangeChapters(*disc, range);
    std::array<DvdColour, 16> palette = subpicturePalette(*disc->pgc(d->titleSet, d->pgc));
    PictureSize size = pictureSize(*disc->titleSet(d->titleSet));
    std::unique_ptr<PgcStream> stream = PgcStream::open(std::move(disc), range, error);
    if (!stream)
        reason = *error == AVERROR(EIO) ? "the title's VOB files are missing or short" : "nothing to read in the range";
    if (!stream || range.subpictureId < 0)
        return stream;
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
    std::vector<ChapterMark> chapters;
    std::unique_ptr<ByteSource> stream = openRange(lane, reason, &error, &chapters);
    releaseDvdHandOff(lane); // the description has been read: the next run may write its own
    if (!stream)
        return refuse(error, reason);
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
    offerChapters(fc, chapters);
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
