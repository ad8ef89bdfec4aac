// A converted whole title keeps its timeline: the audio stays with the
// picture to the end of a long-ish title, and the title's chapters arrive as
// the output's chapter list.
#include "dvd_input_support.h"

#include "dvd/dvdreader.h"
#include "engine/ffmpeg.h"
#include "make_disc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int convert(const std::string& input, const std::string& output, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"velmora", "-i", input, "-bitexact", "-f", "mp4", "-vcodec", "mpeg4",
                                     "-b", "256", "-r", "29.97", "-s", "160x120", "-acodec", "aac", "-ab",
                                     "64", "-ac", "2", "-ar", "44100"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(output);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ffmpeg_main(static_cast<int>(args.size()), argv.data());
}

// The first channel of the file's audio from its first timestamp on.
struct Track {
    std::vector<float> samples;
    int rate = 0;
    double start = 0; // seconds
};

Track decodeAudio(const std::string& path)
{
    Track track;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return track;
    avformat_find_stream_info(ctx, nullptr);
    int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVStream* st = ctx->streams[index];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        dvdinput_detail::Decoder dec{avcodec_alloc_context3(codec)};
        avcodec_parameters_to_context(dec.ctx, st->codecpar);
        avcodec_open2(dec.ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        bool first = true;
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec.ctx, pkt) >= 0)
                while (avcodec_receive_frame(dec.ctx, f) >= 0) {
                    if (first)
                        track.start = f->pts * av_q2d(st->time_base);
                    first = false;
                    track.rate = f->sample_rate;
                    for (int i = 0; i < f->nb_samples; ++i)
                        track.samples.push_back(dvdinput_detail::firstChannelSample(f, i));
                }
            av_packet_unref(pkt);
        }
        av_frame_free(&f);
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return track;
}

// How late (ms) a tone of `hz` that started with its cell (at `cellStart`)
// plays in the second from `from`, by its phase: unambiguous within half a
// period.
double toneLateMs(const Track& t, double hz, double cellStart, double from)
{
    double s = 0, c = 0;
    for (size_t i = size_t(from * t.rate); i < size_t((from + 1) * t.rate) && i < t.samples.size(); ++i) {
        double phase = 2 * M_PI * hz * (t.start + double(i) / t.rate - cellStart);
        s += t.samples[i] * std::sin(phase);
        c += t.samples[i] * std::cos(phase);
    }
    return -std::atan2(c, s) / (2 * M_PI * hz) * 1000;
}

TEST(TitleTimeline, AudioStaysWithThePictureToTheEndOfALongTitle)
{
    // Title 0: one cell of 960 NTSC frames, a whole number of AC-3 frames,
    // whose demuxed timestamps jump by one audio frame at 15.6 s. Title 1:
    // three cells of 320 frames, each with its audio 21 ms short of the
    // picture. The tone starts again with every cell; at 10 Hz it shows
    // offsets up to 50 ms.
    constexpr double kToneHz = 10;
    discs::TitleSet set{discs::Standard::Ntsc, true, {{discs::AudioCodec::Ac3, 2, int(kToneHz), "en"}}, {}, {}};
    set.titles = {discs::Title{{{960}}}, discs::Title{{{320}, {320}, {320}}}};
    testsupport::TempDir work;
    ASSERT_EQ(makeDisc(discs::Disc{"sync_long", {set}}, work.path()), "");
    std::string folder = work.file("sync_long/VIDEO_TS") + "/";

    for (int pgc : {0, 1}) {
        const discs::Title& title = set.titles[size_t(pgc)];
        DvdInputPlace place;
        place.describe(folder, 0, pgc, 0, 0, discs::seconds(set.standard, discs::titleFrames(title)));
        std::string output = place.dir.file("long.mp4");
        testsupport::StderrCapture messages;
        ASSERT_EQ(convert(place.placeholder, output), 0) << messages.text();

        Track audio = decodeAudio(output);
        ASSERT_GT(audio.samples.size(), size_t(31 * audio.rate));
        double cellStart = 0;
        for (const auto& chapter : title.chapters) {
            double cellEnd = cellStart + discs::seconds(set.standard, chapter[0]);
            for (double from = cellStart + 0.5; from + 1.5 < cellEnd; from += 4)
                EXPECT_LT(std::fabs(toneLateMs(audio, kToneHz, cellStart, from)), 20.0)
                    << "title " << pgc << " at " << from << " s";
            cellStart = cellEnd;
        }
    }
}

// Chapter starts (seconds) of a converted file, as libavformat reads them back.
std::vector<double> chapterStarts(const std::string& path, std::vector<std::string>* titles)
{
    std::vector<double> starts;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return starts;
    for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
        const AVChapter* c = ctx->chapters[i];
        starts.push_back(c->start * av_q2d(c->time_base));
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        titles->push_back(title ? title->value : "");
    }
    avformat_close_input(&ctx);
    return starts;
}

TEST(TitleTimeline, WholeTitleCarriesItsChaptersAndAChapterNone)
{
    const discs::TitleSet& set = discs::disc("ntsc_multi").titleSets[0];
    const discs::Title& title = set.titles[0];
    std::string folder = discFolder("ntsc_multi");
    DvdReader reader;
    ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    dvdreader_set_titleset(reader, 0);
    double chapterStart = 0, chapterEnd = 0;
    dvdreader_get_chapter_time(reader, 0, 1, chapterStart, chapterEnd);
    struct Row {
        double start, end;
        const char* extra; // an output option, or null
        size_t chapters;   // 0: no list
    };
    const double whole = dvdreader_get_pgc_time(reader, 0);
    const Row rows[] = {
        {0, whole, nullptr, 3},
        {chapterStart, chapterEnd, nullptr, 0},
        {0, whole, "-t", 2}, // cut inside chapter 2: two chapters left
    };
    double frame = discs::seconds(set.standard, 1);
    for (const Row& row : rows) {
        DvdInputPlace place;
        place.describe(folder, 0, 0, 0, row.start, row.end);
        std::string output = place.dir.file("title.mp4");
        std::vector<std::string> extra;
        if (row.extra)
            extra = {row.extra, "3"};
        testsupport::StderrCapture messages;
        ASSERT_EQ(convert(place.placeholder, output, extra), 0) << messages.text();
        std::vector<std::string> names;
        std::vector<double> starts = chapterStarts(output, &names);
        SCOPED_TRACE(row.start);
        ASSERT_EQ(starts.size(), row.chapters);
        double expected = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            EXPECT_NEAR(starts[k], expected, frame) << "chapter " << k + 1;
            EXPECT_EQ(names[k], "Chapter " + std::to_string(k + 1));
            expected += discs::seconds(set.standard, discs::chapterFrames(title.chapters[k]));
        }
    }
}

} // namespace
