#include "subpictures.h"

#include "process.h"

#include <cstdio>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A white bar in the lower third on a transparent picture of frame size:
// two colours, as a DVD subpicture allows.
AVFrame* subtitlePicture(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_RGBA;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < width; ++x) {
            bool bar = y >= height * 2 / 3 && y < height * 2 / 3 + 40 && x >= 160 && x < width - 160;
            uint8_t v = bar ? 255 : 0;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = v;
        }
    }
    return f;
}

std::string writePng(const std::string& path, int width, int height)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = {1, 25};
    AVFrame* picture = subtitlePicture(width, height);
    AVPacket* packet = av_packet_alloc();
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

} // namespace

std::string addSubtitleStream(const discs::TitleSet& set, int stream, const std::string& inPath,
                              const std::string& outPath, const std::string& workDir)
{
    bool pal = set.standard == discs::Standard::Pal;
    std::string png = workDir + "/subtitle.png";
    std::string error = writePng(png, discs::width(), discs::height(set.standard));
    if (!error.empty())
        return error;
    std::string script = workDir + "/subtitle.xml";
    std::ofstream xml(script, std::ios::trunc);
    xml << "<subpictures format=\"" << (pal ? "PAL" : "NTSC") << "\">\n <stream>\n"
        << "  <spu start=\"00:00:00.20\" end=\"00:00:01.00\" image=\"" << png << "\"/>\n"
        << " </stream>\n</subpictures>\n";
    xml.close();
    if (!xml)
        return "cannot write " + script;
    return runProgram({"spumux", "-s", std::to_string(stream), script}, inPath, outPath, workDir + "/spumux.log");
}
