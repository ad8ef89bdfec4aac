#include "formats/dvd/dvd_input.h"

#include "engine/input_opener.h"
#include "formats/dvd/burn_in_stream.h"
#include "formats/dvd/dvd_description.h"
#include "formats/dvd/pgc_stream.h"
#include "platform/hand_off.h"
#include "platform/text.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kIoBufferSize = 32 * 1024;

bool isPlaceholder(const char* filename)
{
    const char* slash = std::strrchr(filename, '/');
    if (!equalsNoCase(slash ? slash + 1 : filename, "input.avs"))
        return false;
    char line[16] = {};
    FILE* f = std::fopen(filename, "rb");
    if (!f)
        return false;
    bool ours = std::fgets(line, sizeof line, f) && (std::strcmp(line, "welcome\n") == 0 ||
                                                     std::strcmp(line, "welcome\r\n") == 0 ||
                                                     std::strcmp(line, "welcome") == 0);
    std::fclose(f);
    return ours;
}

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

std::unique_ptr<ByteSource> openRange(std::string& reason, int* error)
{
    std::optional<DvdDescription> d = readDvdDescription(reason);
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
    if (!isPlaceholder(filename))
        return 0;
    std::string reason;
    int error = 0;
    std::unique_ptr<ByteSource> stream = openRange(reason, &error);
    releaseDvdHandOff(); // the description has been read: the next run may write its own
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
