/*
 * Makes small NTSC and PAL discs, converts each as a whole title and chapter by chapter, and
 * prints how far the sound lies from the picture. The reader supplies the time range, runEngine()
 * writes an MP4 from it and decodeAll() turns that back into picture times, square positions and
 * samples. The square tells which source frame the first picture shows, and from that follow the
 * times at which clicks are due. The offsets are only printed; the assertions cover making the
 * disc, opening it and the engine's result.
 */
#include "dvd_input_support.h"
#include "dvd/dvdreader.h"
#include "engine/ffmpeg.h"
#include "make_disc.h"
#include "clicks.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>
namespace {
DvdReader reader;
int runEngine(const std::string& input, const std::string& output, const char* rate, const char* codec, const char* threads)
{
    std::vector<std::string> args = {"velmora", "-i", input, "-bitexact", "-bufsize", "4096", "-f", "mp4",
                                     "-vcodec", codec, "-b", "768", "-r", rate, "-fixaspect", "-s",
                                     "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100",
                                     "-vol", "256", "-threads", threads, "-v", "3", output};
    // The pointers lead into the strings of `args`, which must stay alive and unresized until the
    // engine returns. The closing null is not part of the count passed on.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ffmpeg_main(static_cast<int>(args.size()), argv.data());
}
// `vpts` and `vx` run in step, one entry per picture. `afirst` stays NAN until an audio frame
// arrives, which is how decodeAll() recognises the first one.
struct Out { std::vector<double> vpts; std::vector<int> vx; std::vector<float> audio; double afirst = NAN; int rate = 0; };
Out decodeAll(const std::string& path) {
    Out o;
    AVFormatContext* ic = nullptr;
    avformat_open_input(&ic, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(ic, nullptr);
    // Streams that are neither video nor audio keep a null decoder, and the loops below pass over
    // them.
    std::vector<AVCodecContext*> dec(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        auto* par = ic->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const AVCodec* c = avcodec_find_decoder(par->codec_id);
        dec[i] = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec[i], par);
        dec[i]->pkt_timebase = ic->streams[i]->time_base;
        avcodec_open2(dec[i], c, nullptr);
    }
    AVPacket* p = av_packet_alloc(); AVFrame* f = av_frame_alloc();
    // Takes every frame the decoder has ready, as one packet may yield none or several. Reading
    // and the final flush both use it.
    auto take = [&](unsigned s) {
        while (avcodec_receive_frame(dec[s], f) >= 0) {
            double t = f->best_effort_timestamp * av_q2d(ic->streams[s]->time_base);
            if (dec[s]->codec_type == AVMEDIA_TYPE_VIDEO) {
                o.vpts.push_back(t); o.vx.push_back(dvdinput_detail::squareX(f));
            } else {
                if (std::isnan(o.afirst)) o.afirst = t;
                o.rate = f->sample_rate;
                // Samples are joined end to end without regard to later timestamps, so a sample's
                // time follows from `afirst` and `rate` alone.
                for (int i = 0; i < f->nb_samples; ++i) o.audio.push_back(dvdinput_detail::firstChannelSample(f, i));
            }
            av_frame_unref(f);
        }
    };
    while (av_read_frame(ic, p) >= 0) {
        unsigned s = p->stream_index;
        if (dec[s] && avcodec_send_packet(dec[s], p) >= 0) take(s);
        av_packet_unref(p);
    }
    // A null packet makes the decoder hand out the frames it still holds back; without it the last
    // pictures would be missing.
    for (unsigned s = 0; s < ic->nb_streams; ++s) if (dec[s]) { avcodec_send_packet(dec[s], nullptr); take(s); avcodec_free_context(&dec[s]); }
    av_frame_free(&f); av_packet_free(&p); avformat_close_input(&ic);
    return o;
}
TEST(Scratch, Pal)
{
    using enum discs::Standard; using enum discs::AudioCodec;
    // Chapters of 60, 150 and 60 frames in NTSC and 50, 125 and 50 in PAL both last about 2, 5 and
    // 2 seconds.
    std::vector<discs::Disc> list = {
        {"lpcm", {{Ntsc, false, {{Lpcm, 2, 0, "en"}}, {}, {{{{60}, {150}, {60}}}}, true, true}}},
        {"lpcm_sep", {{Ntsc, false, {{Lpcm, 2, 0, "en"}}, {}, {{{{60}, {150}, {60}}}}}}},
        {"n_sep", {{Ntsc, false, {{Ac3, 2, 0, "en"}}, {}, {{{{60}, {150}, {60}}}}}}},
        {"p_sep", {{Pal, false, {{Ac3, 2, 0, "en"}}, {}, {{{{50}, {125}, {50}}}}}}},
        {"p_joined", {{Pal, false, {{Ac3, 2, 0, "en"}}, {}, {{{{50}, {125}, {50}}}}, true, false}}},
        {"p_mp2", {{Pal, false, {{Mpeg, 2, 0, "en"}}, {}, {{{{50}, {125}, {50}}}}, true, false}}},
    };
    testsupport::TempDir dir;
    for (auto& disc : list) {
      ASSERT_EQ(makeDisc(disc, dir.path()), "");
      const discs::TitleSet& set = disc.titleSets[0];
      double fps = double(discs::frameRateNum(set.standard)) / discs::frameRateDen(set.standard);
      // -1 stands for the whole title. With two codecs and two thread counts that makes 16
      // conversions per disc.
      for (int chapter : {-1, 0, 1, 2}) {
        for (const char* codec : {"mpeg4", "h264"})
        for (const char* threads : {"1", "4"}) {
        std::string folder = dir.path().string() + "/" + disc.name + "/VIDEO_TS/";
        ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
        dvdreader_set_titleset(reader, 0);
        // The range starts out as the whole title, and a chapter then narrows it.
        double start = 0, end = dvdreader_get_pgc_time(reader, 0);
        if (chapter >= 0) dvdreader_get_chapter_time(reader, 0, chapter, start, end);
        DvdInputPlace place;
        place.describe(folder, 0, 0, 0, start, end);
        std::string output = place.dir.file("out.mp4");
        testsupport::StderrCapture messages;
        ASSERT_EQ(runEngine(place.placeholder, output, "29.97", codec, threads), 0);
        // Counts the engine's messages that mention audio samples, stepping one character past
        // each match so that the search moves on.
        std::string txt = messages.text(); size_t n1=0, p=0; while ((p = txt.find("audio samples", p)) != std::string::npos) { ++n1; ++p; }
        // The second letter tells "mpeg4" from "h264", so the message lines are listed for a
        // single combination only.
        printf("mends %zu\n", n1); if (std::string(disc.name)=="lpcm" && chapter==0 && threads[0]=='1' && codec[1]=='p') { std::istringstream in(txt); std::string l; while (std::getline(in,l)) if (l.find("audio samples")!=std::string::npos || l.find("drift")!=std::string::npos) printf("  %s\n", l.c_str()); }
        Out o = decodeAll(output);
        // Source frames before the chapter: 60 + 150 = 210 for the last NTSC chapter, 0 for the
        // whole title.
        int first = 0;
        for (int k = 0; k < chapter; ++k) first += discs::chapterFrames(set.titles[0].chapters[size_t(k)]);
        // source frame of first picture
        auto srcFrame = [&](int x) { int sx = (int)std::lround(x * 720.0 / 320); int f = (sx - 8 + 3) / 6; // mod 109
            // Positions repeat every 109 frames, so the candidate nearest the chapter's start
            // wins: with `first` at 210, frame 101 becomes 210.
            int best = f; for (int k = 0; k < 5; ++k) { int c = f + 109 * k; if (std::abs(c - first) < std::abs(best - first)) best = c; } return best; };
        int f0 = srcFrame(o.vx[0]);
        std::vector<double> clicks;
        int frames = chapter < 0 ? discs::titleFrames(set.titles[0]) : discs::chapterFrames(set.titles[0].chapters[chapter]);
        // A click is due on every tenth source frame. Counting from `f0` rather than `first` keeps
        // the times right when the output opens on another frame than the chapter's first.
        for (int f = first; f < first + frames; ++f) if (f % 10 == 0) clicks.push_back(o.vpts[0] + (f - f0) / fps);
        double off = discs::clickOffset(o.audio, o.rate, o.afirst, clicks);
        // Measures each click alone, which shows whether the offset stays constant or grows along
        // the title.
        if (chapter < 0 && threads[0]=='1' && codec[1]=='p') { for (double c : clicks) printf(" %.2f", discs::clickOffset(o.audio, o.rate, o.afirst, {c})*1000); printf("\n"); }
        printf("%s ch %d %s t%s: pictures %zu first pts %.4f src frame %d (chapter starts %d) audio first %.4f  A/V %+.2f ms\n", disc.name, chapter, codec, threads,
            o.vpts.size(), o.vpts[0], f0, first, o.afirst, off * 1000);
        }
    }
    }
}
}
