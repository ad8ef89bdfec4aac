// The engine converts DVD ranges through the placeholder input with the
// program's video argument vector.
#include "dvd_input_support.h"

#include "dvd/dvdreader.h"
#include "engine/ffmpeg.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The reader these tests query, as the session holds one for the program.
DvdReader reader;

// `pgc` and `audio` are zero-based indexes into the titles and audio tracks of the disc's first
// title set. `disc` comes last so that cases on the default disc can leave it out.
struct Conversion {
    int pgc;
    int chapter; // -1: the whole title
    int audio;
    const char* disc = "ntsc_multi";
};

class DvdConversion : public ::testing::TestWithParam<Conversion> {};

// Returns the engine's result, 0 on success. The output name has to stay the last argument, behind
// the options that apply to it.
int runEngine(const std::string& input, const std::string& output)
{
    std::vector<std::string> args = {"velmora", "-i", input, "-bitexact", "-bufsize", "4096", "-f", "mp4",
                                     "-vcodec", "mpeg4", "-b", "768", "-r", "29.97", "-fixaspect", "-s",
                                     "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100",
                                     "-vol", "256", output};
    // The pointers lead into the strings of `args`, so `args` must neither change nor go away
    // before the engine returns. The closing null is not counted in the argument count passed on.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ffmpeg_main(static_cast<int>(args.size()), argv.data());
}

TEST_P(DvdConversion, ConvertsTheRangeIntoAnMp4OfItsLengthWithTheChosenTrack)
{
    const Conversion& c = GetParam();
    const discs::TitleSet& set = discs::disc(c.disc).titleSets[0];
    const discs::Title& title = set.titles[size_t(c.pgc)];
    int frames = c.chapter < 0 ? discs::titleFrames(title) : discs::chapterFrames(title.chapters[size_t(c.chapter)]);
    double seconds = discs::seconds(set.standard, frames);

    std::string folder = discFolder(c.disc);
    ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    dvdreader_set_titleset(reader, 0);
    // The range starts out as the whole title; a chapter case has both ends replaced by the
    // chapter's own times.
    double start = 0, end = dvdreader_get_pgc_time(reader, c.pgc);
    if (c.chapter >= 0)
        dvdreader_get_chapter_time(reader, c.pgc, c.chapter, start, end);

    DvdInputPlace place;
    // The engine is given only the placeholder's name, so the range and track must be described
    // before the run.
    place.describe(folder, 0, c.pgc, c.audio, start, end);
    std::string output = place.dir.file("out.mp4");
    testsupport::StderrCapture messages;
    int rc = runEngine(place.placeholder, output);
    std::string text = messages.text();
    ASSERT_EQ(rc, 0) << text;

    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, output.c_str(), nullptr, nullptr), 0) << text;
    Delivered d = readAll(ctx);
    // Read before the input is closed, since closing frees the context and sets `ctx` to null.
    double duration = ctx->duration / double(AV_TIME_BASE);
    avformat_close_input(&ctx);
    double audio = double(d.audioSamples) / d.sampleRate;
    double offset = d.audioStart - d.videoStart();
    std::printf("%s pgc %d chapter %d audio %d: %d of %d frames, audio %.3f s, A/V offset %+.1f ms\n", c.disc, c.pgc,
                c.chapter, c.audio, d.videoFrames, frames, audio, offset * 1000);
    // A whole title's chapters come as the MP4's chapter track, read back as data.
    std::vector<AVCodecID> codecs{AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC};
    // A single chapter or a title with just one chapter is expected to give the two media streams
    // alone.
    if (c.chapter < 0 && title.chapters.size() > 1)
        codecs.push_back(AV_CODEC_ID_BIN_DATA);
    EXPECT_EQ(d.codecs, codecs);
    EXPECT_NEAR(duration, seconds, 0.15);
    // At the profile's 29.97: two source frames (an open GOP's leading
    // B-pictures) and the rounding of a PAL rate change.
    double frameTolerance = set.standard == discs::Standard::Ntsc ? 2 : 4;
    // The expected count comes from the length, not from the source frames, because the output
    // rate is fixed: 100 PAL frames last 4 s and become about 120 pictures.
    EXPECT_NEAR(d.videoFrames, seconds * 30000 / 1001, frameTolerance);
    EXPECT_NEAR(audio, seconds, 0.15);
    EXPECT_NEAR(offset, 0, 0.03);
    int tone = set.audio[size_t(c.audio)].toneHz;
    // The pitch shows which track was converted; for a 440 Hz track the tolerance is 13.2 Hz.
    EXPECT_NEAR(d.toneHz, tone, tone * 0.03);
}

INSTANTIATE_TEST_SUITE_P(NtscMulti, DvdConversion,
                         ::testing::Values(Conversion{0, 1, 1}, Conversion{0, -1, 0}, Conversion{1, 0, 0},
                                           Conversion{0, 1, 0, "joined_ntsc"}, Conversion{0, 1, 1, "joined_pal_open"},
                                           Conversion{0, 2, 0, "joined_lpcm"}),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                             const Conversion& c = info.param;
                             // Test names allow no minus sign, so chapter -1 is spelled `_whole`.
                             // `Conversion{0, 1, 1}` becomes `ntsc_multi_pgc0_chapter1_audio1`;
                             // names must stay unique within the suite.
                             return std::string(c.disc) + "_pgc" + std::to_string(c.pgc) +
                                    (c.chapter < 0 ? "_whole" : "_chapter" + std::to_string(c.chapter)) + "_audio" +
                                    std::to_string(c.audio);
                         });

} // namespace
