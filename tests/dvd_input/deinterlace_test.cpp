// Interlaced discs come out without combing; progressive ones pass the
// deinterlacing rule untouched. The interlaced disc's square is 12 pixels
// further right in the bottom field than in the top one: kept interlaced,
// the scaled picture mixes the two fields into half-bright bands beside the
// square, where a deinterlaced picture has the square or the background.
#include "dvd_input_support.h"

#include "dvd/dvdreader.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

DvdReader reader;

// Converts the whole first title of `disc` at 640x360 (the phone profile's
// vector) with `extra` options before the output name.
std::string convert(DvdInputPlace& place, const char* disc, const std::vector<std::string>& extra,
                    const std::string& name)
{
    std::string folder = discFolder(disc);
    EXPECT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    dvdreader_set_titleset(reader, 0);
    place.describe(folder, 0, 0, 0, 0, dvdreader_get_pgc_time(reader, 0));
    std::string output = place.dir.file(name);
    std::vector<std::string> args = {"velmora", "-i", place.placeholder, "-bitexact", "-bufsize", "4096", "-f",
                                     "mp4", "-vcodec", "h264", "-b", "1200", "-r", "29.97", "-fixaspect", "-s",
                                     "640x360", "-acodec", "aac", "-ab", "80", "-ac", "2", "-ar", "48000", "-vol",
                                     "256"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(output);
    testsupport::StderrCapture messages;
    int rc = engineMain(args);
    std::string text = messages.text();
    EXPECT_EQ(rc, 0) << text;
    return output;
}

// The comb measure: the share of the pictures' inner pixels (off the border)
// that are neither background (64) nor square (235) by a wide margin.
double mixedFieldShare(const std::string& path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ic, nullptr);
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[stream]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    double mixed = 0, all = 0;
    auto count = [&] {
        while (avcodec_receive_frame(dec, f) >= 0)
            for (int y = 16; y < f->height - 16; ++y)
                for (int x = 16; x < f->width - 16; ++x) {
                    int v = f->data[0][y * f->linesize[0] + x];
                    mixed += v > 104 && v < 195;
                    ++all;
                }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
            count();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    count();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return all ? mixed / all : -1;
}

TEST(Deinterlace, InterlacedDiscComesOutWithoutCombing)
{
    DvdInputPlace place;
    double kept = mixedFieldShare(convert(place, "interlaced", {"-nodeinterlace"}, "kept.mp4"));
    double automatic = mixedFieldShare(convert(place, "interlaced", {}, "auto.mp4"));
    std::printf("mixed fields: kept interlaced %.5f, deinterlaced %.5f\n", kept, automatic);
    EXPECT_GT(kept, 0.002);
    EXPECT_GE(automatic, 0);
    EXPECT_LT(automatic, kept / 4);
}

TEST(Deinterlace, ProgressiveDiscIsUntouchedByTheRule)
{
    DvdInputPlace place;
    std::string automatic = convert(place, "ntsc_multi", {}, "auto.mp4");
    std::string kept = convert(place, "ntsc_multi", {"-nodeinterlace"}, "kept.mp4");
    EXPECT_EQ(testsupport::readFile(automatic), testsupport::readFile(kept));
    EXPECT_GT(testsupport::readFile(automatic).size(), 10000u);
}

} // namespace
