/*
 * Paints each subtitle event as a full-frame PNG, lists the pictures with their times in an XML
 * script, and runs spumux to mux them into the program stream. The pictures and the script must be
 * complete on disk before spumux starts, since it reads them from there. Errors travel up as text,
 * an empty string meaning success, and the first failure ends the work with the files so far left
 * in workDir.
 */
#include "subpictures.h"

#include "process.h"

#include <cstdio>
#include <fstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The event's box on a transparent picture of frame size: two colours, as a
// DVD subpicture allows.
AVFrame* subtitlePicture(const discs::SubtitleEvent& e, int width, int height)
{
    AVFrame* f = av_frame_alloc();
    // av_frame_get_buffer sizes the allocation from format, width and height, so all three must be
    // set first.
    f->format = AV_PIX_FMT_RGBA;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        // Rows are linesize bytes apart, which may exceed 4 * width because of alignment padding.
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < width; ++x) {
            // Right and bottom edges are exclusive: x = 10 with w = 4 fills columns 10 to 13.
            bool box = y >= e.y && y < e.y + e.h && x >= e.x && x < e.x + e.w;
            uint8_t* p = row + 4 * x;
            p[0] = box ? e.r : 0;
            p[1] = box ? e.g : 0;
            p[2] = box ? e.b : 0;
            p[3] = box ? 255 : 0;
        }
    }
    return f;
}

std::string writePng(const std::string& path, const discs::SubtitleEvent& e, int width, int height)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = {1, 25};
    AVFrame* picture = subtitlePicture(e, width, height);
    AVPacket* packet = av_packet_alloc();
    // Failure is assumed up front; only a completed write clears the text, so every path reaches
    // the frees below.
    std::string error = "cannot encode " + path;
    if (picture && avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_send_frame(ctx, picture) >= 0 &&
        avcodec_receive_packet(ctx, packet) >= 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packet->data), packet->size);
        error = out ? "" : "cannot write " + path;
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&ctx);
    return error;
}

std::string timeText(double seconds)
{
    char text[32];
    // Width 5 includes the point and decimals, so 3.5 gives 00:00:03.50.
    std::snprintf(text, sizeof text, "00:00:%05.2f", seconds);
    return text;
}

} // namespace

std::string addSubtitleStream(const discs::TitleSet& set, int stream, const std::string& inPath,
                              const std::string& outPath, const std::string& workDir)
{
    bool pal = set.standard == discs::Standard::Pal;
    std::string script = workDir + "/subtitle.xml";
    std::ofstream xml(script, std::ios::trunc);
    xml << "<subpictures format=\"" << (pal ? "PAL" : "NTSC") << "\">\n <stream>\n";
    std::vector<discs::SubtitleEvent> events = discs::subtitleEvents(stream, set.standard);
    for (size_t i = 0; i < events.size(); ++i) {
        std::string png = workDir + "/subtitle" + std::to_string(i) + ".png";
        std::string error = writePng(png, events[i], discs::width(), discs::height(set.standard));
        if (!error.empty())
            return error;
        xml << "  <spu start=\"" << timeText(events[i].start) << "\"";
        // A negative end means the event has none, and the attribute is left out.
        if (events[i].end >= 0)
            xml << " end=\"" << timeText(events[i].end) << "\"";
        xml << " image=\"" << png << "\"/>\n";
    }
    xml << " </stream>\n</subpictures>\n";
    // Closing flushes the buffered text, so the check below also catches late write errors.
    xml.close();
    if (!xml)
        return "cannot write " + script;
    return runProgram({"spumux", "-s", std::to_string(stream), script}, inPath, outPath, workDir + "/spumux.log");
}
