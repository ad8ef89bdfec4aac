// Output setup: the streams and encoder settings built from the options,
// the container choice, the existing-file rule and the outputs of a run
// whose inputs all failed.
#include "engine/run_context.h"
#include "engine_run.h"
#include "disc_presets.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
}
#include <unistd.h>

using testsupport::TempDir;

namespace {

// at() throws for a missing output or stream, which gtest reports as a failed test instead of
// reading past the end. The reference points into the current run, so use it only until the next
// parse or freshRun.
const EngineOutputStream& stream(int index)
{
    return parsedRun().outputs.at(0).streams.at(size_t(index));
}

// Follows one command line into the settings it produces: a 4:3 frame around a 16:9 picture, a bit
// rate for each stream, and their sum on the container.
TEST(OutputSetup, ProgramVideoVectorBuildsTheListedStreams)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, presets::ntscWide());
    const std::string out = dir.file("a.mp4");
    EngineRun run = parseOnly({"-i", in, "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", "mpeg4", "-b",
                               "768", "-r", "29.97", "-fixaspect", "-s", "320x240", "-acodec", "aac", "-ab", "64",
                               "-ac", "2", "-ar", "44100", "-vol", "256", out});
    ASSERT_EQ(parsedRun().outputs.size(), 1u) << run.errors;
    const EngineOutput& output = parsedRun().outputs[0];
    EXPECT_STREQ(output.ctx->oformat->name, "mp4");
    ASSERT_EQ(output.streams.size(), 2u);

    const EngineOutputStream& v = stream(0);
    const AVCodecContext* enc = v.encoder;
    EXPECT_EQ(v.kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_FALSE(v.stream_copy);
    EXPECT_STREQ(v.codec->name, "mpeg4");
    EXPECT_EQ(enc->bit_rate, 768000);
    EXPECT_EQ(av_cmp_q(enc->time_base, AVRational{100, 2997}), 0);
    EXPECT_EQ(enc->width, 320);
    EXPECT_EQ(enc->height, 240);
    // frame_height is the picture without its bars, enc->height the coded frame: 180 + 30 + 30 =
    // 240.
    EXPECT_EQ(v.frame_height, 180);
    EXPECT_EQ(v.pad_top, 30);
    EXPECT_EQ(v.pad_bottom, 30);
    EXPECT_EQ(av_cmp_q(enc->sample_aspect_ratio, AVRational{1, 1}), 0);
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(enc->gop_size, 300); // a key frame every 10 s at 29.97
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_BITEXACT);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_EQ(enc->rc_buffer_size, 33554432);
    // The buffer counts as three quarters full at the start, 25165824 of 33554432 bits.
    EXPECT_EQ(enc->rc_initial_buffer_occupancy, 33554432 * 3 / 4);
    EXPECT_EQ(enc->thread_count, 1);
    EXPECT_EQ(enc->qmin, 2);
    EXPECT_EQ(enc->qmax, 31);

    const EngineOutputStream& a = stream(1);
    EXPECT_EQ(a.kind, AVMEDIA_TYPE_AUDIO);
    EXPECT_STREQ(a.codec->name, "aac");
    EXPECT_EQ(a.encoder->bit_rate, 128000); // -ab 64 per channel, two channels
    EXPECT_EQ(a.encoder->ch_layout.nb_channels, 2);
    EXPECT_EQ(a.encoder->sample_rate, 44100);
    EXPECT_TRUE(a.encoder->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    // The muxer announces the total audio rate and the video rate.
    EXPECT_EQ(a.announced_bit_rate, 128000);
    EXPECT_EQ(v.announced_bit_rate, 768000);
    EXPECT_EQ(output.ctx->bit_rate, 896000);
    freshRun();
}

// Six channels are asked for each time. With -vn the audio is the only stream left and therefore
// stream 0.
TEST(OutputSetup, AudioChannelsAreCappedExceptForAc3)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, presets::ntscWide());
    struct Row {
        const char* codec;
        int channels;
    };
    for (const Row& row : {Row{"aac", 2}, Row{"ac3", 6}, Row{"mp2", 2}}) {
        parseOnly({"-i", in, "-vn", "-acodec", row.codec, "-ac", "6", dir.file("a.mkv")});
        EXPECT_EQ(stream(0).encoder->ch_layout.nb_channels, row.channels) << row.codec;
    }
    freshRun();
}

// MPEG-1 video allows only a fixed list of frame rates. 26 is nearest to 25, and 29 lies 0.97 from
// 30000/1001 but 4 from 25; 24 is in the list itself. The time base is the inverse of the chosen
// rate.
TEST(OutputSetup, EncoderTakesTheNearestRateItSupports)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    struct Row {
        const char* rate;
        AVRational time_base;
    };
    for (const Row& row : {Row{"26", {1, 25}}, Row{"29", {1001, 30000}}, Row{"24", {1, 24}}}) {
        parseOnly({"-i", in, "-vcodec", "mpeg1video", "-r", row.rate, dir.file("a.mpg")});
        EXPECT_EQ(av_cmp_q(stream(0).encoder->time_base, row.time_base), 0) << row.rate;
    }
    freshRun();
}

// With both kinds disabled the output is dropped, and the run then reports that it has none. The
// file must not be created, not even empty.
TEST(OutputSetup, NoStreamLeftRefusesTheOutput)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    EngineRun run = runEngine({"-i", in, "-an", "-vn", dir.file("a.mp4")});
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.errors.find("No audio or video streams available\nMust supply at least one output file\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.mp4")));
}

TEST(OutputSetup, UnknownFormatRefusesTheOutput)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    EngineRun run = runEngine({"-i", in, dir.file("a.unknownext")});
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.errors.find("Unable for find a suitable output format for '" + dir.file("a.unknownext") + "'\n"),
              std::string::npos);
}

// Reads an encoder's private option as text, whatever its type, or gives "(none)" when av_opt_get
// fails. The returned string is allocated by the library, so it is copied before it is freed.
std::string privateOption(const AVCodecContext* enc, const char* name)
{
    uint8_t* value = nullptr;
    if (av_opt_get(enc->priv_data, name, 0, &value) < 0)
        return "(none)";
    std::string text = reinterpret_cast<char*>(value);
    av_free(value);
    return text;
}

// Makes 64 different values, from 16 to 79, so that the last one can be told from the rest.
std::string matrix()
{
    std::string m;
    for (int i = 0; i < 64; ++i)
        m += (i ? "," : "") + std::to_string(16 + i);
    return m;
}

// Gives many codec options at once and checks them where libavcodec keeps them: in a context
// field, a flag bit or a private option. A second part makes sure that options left out do not
// disturb an encoder's own defaults.
TEST(OutputSetup, CodecSettingsReachTheEncoder)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    parseOnly({"-i", in, "-vcodec", "mpeg4", "-qmin", "3", "-qmax", "20", "-bf", "2", "-4mv", "-mv0", "-naq", "-lmin",
               "3", "-me", "zero", "-qscale", "4", "-g", "30", "-pass", "1", "-threads", "2", "-lumi_mask", "0.25",
               "-dc", "9", "-vtag", "XVID", "-intra_matrix", matrix(), "-aspect", "16:9",
               dir.file("a.avi")});
    const AVCodecContext* enc = stream(0).encoder;
    EXPECT_EQ(enc->qmin, 3);
    EXPECT_EQ(enc->qmax, 20);
    EXPECT_EQ(enc->max_b_frames, 2);
    EXPECT_EQ(enc->gop_size, 30);
    EXPECT_EQ(enc->thread_count, 2);
    // libavcodec states quality in lambda units, 118 per quantizer step, so -qscale 4 is 472;
    // -lmin 3 becomes the 354 below in the same way.
    EXPECT_EQ(enc->global_quality, 4 * 118);
    EXPECT_FLOAT_EQ(enc->lumi_masking, 0.25f);
    // -dc counts bits from 8 up while the field starts at 0, so 9 is stored as 1.
    EXPECT_EQ(enc->intra_dc_precision, 1);
    // The pixel shape is the display shape divided by the frame shape: 16/9 * 144/176 = 16/11.
    EXPECT_EQ(av_cmp_q(enc->sample_aspect_ratio, AVRational{16, 11}), 0); // 176x144 shown at 16:9
    EXPECT_EQ(enc->codec_tag, MKTAG('X', 'V', 'I', 'D'));
    ASSERT_NE(enc->intra_matrix, nullptr);
    EXPECT_EQ(enc->intra_matrix[63], 16 + 63);
    EXPECT_EQ(enc->inter_matrix, nullptr);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_4MV);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_EQ(privateOption(enc, "lmin"), "354");
    // The text av_opt_get returns for these options is up to libavcodec, so the expected text
    // comes from a context of the same codec with the same names set directly.
    AVCodecContext* expected = avcodec_alloc_context3(stream(0).codec);
    av_opt_set(expected->priv_data, "motion_est", "zero", 0);
    av_opt_set(expected->priv_data, "mpv_flags", "+mv0+naq", 0);
    EXPECT_EQ(privateOption(enc, "motion_est"), privateOption(expected, "motion_est"));
    EXPECT_EQ(privateOption(enc, "mpv_flags"), privateOption(expected, "mpv_flags"));
    // Two contexts on which nothing was set would also match; this rules that out for the flags.
    EXPECT_NE(privateOption(enc, "mpv_flags"), "0x00000000");
    avcodec_free_context(&expected);

    // An encoder keeps its own defaults where the options were not given.
    parseOnly({"-i", in, "-vcodec", "h264", dir.file("b.mp4")});
    EXPECT_STREQ(stream(0).codec->name, "libx264");
    EXPECT_EQ(stream(0).encoder->qmin, -1);
    EXPECT_EQ(stream(0).encoder->gop_size, -1); // x264's own key-frame spacing
    EXPECT_EQ(stream(0).encoder->me_cmp, -1);   // and its chroma motion search
    parseOnly({"-i", in, "-vcodec", "h264", "-g", "30", "-cmp", "2", dir.file("c.mp4")});
    EXPECT_EQ(stream(0).encoder->gop_size, 30);
    EXPECT_EQ(stream(0).encoder->me_cmp, 2);
    freshRun();
}

// Each override is a start frame, an end frame and a number, with a slash between overrides. A
// positive number is a quantizer: 2 gives qscale 2 and factor 1. A negative one is a percentage of
// quality: -50 gives qscale 0 and factor 0.5.
TEST(OutputSetup, RateControlOverrides)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    parseOnly({"-i", in, "-rc_override", "0,100,2/200,300,-50", dir.file("a.mp4")});
    const AVCodecContext* enc = stream(0).encoder;
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].qscale, 2);
    EXPECT_FLOAT_EQ(enc->rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(enc->rc_override[1].start_frame, 200);
    EXPECT_EQ(enc->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);

    EngineRun run = parseOnly({"-i", in, "-rc_override", "0,x", dir.file("a.mp4")});
    EXPECT_NE(run.errors.find("error parsing rc_override\n"), std::string::npos);
    freshRun();
}

// The existing-file rule: relative names ask, absolute names are replaced.
class ExistingOutput : public ::testing::Test {
protected:
    // The tests need "old.mp4" as a relative name, so the working directory moves into the
    // temporary one. It belongs to the whole process and is saved for TearDown.
    void SetUp() override
    {
        in_ = fixtureIn(dir_);
        testsupport::writeFile(dir_.path() / "old.mp4", "previous output");
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    // Runs before the members are destroyed, so the process has left the directory by the time
    // dir_ goes away.
    void TearDown() override { std::filesystem::current_path(saved_cwd_); }

    std::string old() const { return testsupport::readFile(dir_.path() / "old.mp4"); }

    TempDir dir_;
    std::string in_;
    std::filesystem::path saved_cwd_;
};

// An empty standard input counts as a no. Question and refusal stand on one line in the expected
// text because the answer, read from standard input, is not part of the messages.
TEST_F(ExistingOutput, RefusalOrEndOfInputKeepsTheFile)
{
    for (const char* answer : {"n\n", ""}) {
        StdinFrom input(answer);
        EngineRun run = runEngine({"-i", in_, "old.mp4"});
        EXPECT_TRUE(run.aborted);
        EXPECT_NE(run.errors.find("File 'old.mp4' already exists. Overwrite ? [y/N] Not overwriting - exiting\n"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(old(), "previous output");
    }
}

TEST_F(ExistingOutput, YesReplacesTheFile)
{
    StdinFrom input("y\n");
    EngineRun run = runEngine({"-i", in_, "old.mp4"});
    EXPECT_FALSE(run.aborted);
    EXPECT_NE(run.errors.find("File 'old.mp4' already exists. Overwrite ? [y/N] "), std::string::npos);
    EXPECT_NE(old(), "previous output");
}

// Standard input would answer no. That the file is replaced all the same shows that nothing was
// asked.
TEST_F(ExistingOutput, AbsoluteNamesAndDashYReplaceWithoutAQuestion)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", in_, dir_.file("old.mp4")}, std::vector<std::string>{"-y", "-i", in_, "old.mp4"}}) {
        // The first round replaces the file, so the second needs the old text put back.
        testsupport::writeFile(dir_.path() / "old.mp4", "previous output");
        StdinFrom input("n\n");
        EngineRun run = runEngine(args);
        EXPECT_FALSE(run.aborted);
        EXPECT_EQ(run.errors.find("already exists"), std::string::npos);
        EXPECT_NE(old(), "previous output");
    }
}

// Standard input is a media source here and cannot also carry an answer, so the run stops without
// asking. The second input is a real file, so this is not a run whose inputs all failed.
TEST_F(ExistingOutput, InputFromStandardInputExitsAtOnce)
{
    StdinFrom input("");
    EngineRun run = runEngine({"-i", "-", "-f", "mpeg", "-i", in_, "old.mp4"});
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.errors.find("File 'old.mp4' already exists. Exiting.\n"), std::string::npos) << run.errors;
    EXPECT_EQ(old(), "previous output");
}

// An absolute name would otherwise be replaced without a question, so the intact content shows
// that the output was left out. The message is compared whole, which also rules out a further line
// about missing outputs.
TEST_F(ExistingOutput, RunWhoseInputsAllFailedLeavesTheFileAlone)
{
    EngineRun run = runEngine({"-i", dir_.file("no-disc.mpg"), dir_.file("old.mp4")});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.errors, dir_.file("no-disc.mpg") + ": Error while opening file\n");
    EXPECT_EQ(old(), "previous output");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("new.mp4")));
    run = runEngine({"-i", dir_.file("no-disc.mpg"), dir_.file("new.mp4")});
    EXPECT_FALSE(std::filesystem::exists(dir_.file("new.mp4")));
}

TEST(OutputSetup, NewStreamNeedsAnOutput)
{
    EngineRun run = parseOnly({"-newaudio"});
    EXPECT_EQ(run.errors, "At least one output file must be specified\n");
}

// -acodec and -alang stand after the output name and before -newaudio, so they apply to the added
// stream. The file's own video and audio are streams 0 and 1, the new one is 2.
TEST(OutputSetup, NewStreamsJoinTheLastOutput)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    parseOnly({"-i", in, dir.file("a.mkv"), "-acodec", "ac3", "-alang", "fra", "-newaudio"});
    const EngineOutput& out = parsedRun().outputs.at(0);
    ASSERT_EQ(out.streams.size(), 3u);
    EXPECT_EQ(out.streams[2].encoder->codec_id, AV_CODEC_ID_AC3);
    const AVDictionaryEntry* lang = av_dict_get(out.streams[2].stream->metadata, "language", nullptr, 0);
    ASSERT_NE(lang, nullptr);
    EXPECT_STREQ(lang->value, "fra");
    freshRun();
}

} // namespace

namespace {

// Runs the mediainfo program and returns what it prints, without the closing line ends. The text
// is empty when the program cannot be run, so a missing mediainfo shows up as a failed comparison.
// Form and path stand in single quotes for the shell, so neither may contain one.
std::string mediainfo(const std::string& inform, const std::string& path)
{
    // An empty form: mediainfo's own report.
    const std::string form = inform.empty() ? "" : "'--Inform=" + inform + "' ";
    const std::string cmd = "mediainfo " + form + "'" + path + "'";
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            text += buf;
        pclose(p);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The ID3v1 tag at the end of an MP3: title, artist, album (30 bytes
// each), year (4), comment (28), 0, track, genre number.
std::string id3v1(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file shorter than 128 bytes makes the seek fail; nothing is read then, tag stays zero and
    // the answer is "no ID3v1 tag".
    f.seekg(-128, std::ios::end);
    char tag[128] = {};
    f.read(tag, sizeof tag);
    // A text that fills its field has no closing zero, so strnlen stops at the field's size.
    auto field = [&](int at, int size) { return std::string(tag + at, strnlen(tag + at, size_t(size))); };
    if (std::string(tag, 3) != "TAG")
        return "no ID3v1 tag";
    return field(3, 30) + "|" + field(33, 30) + "|" + field(63, 30) + "|" + field(93, 4) + "|" + field(97, 28) +
           "|" + std::to_string(int(uint8_t(tag[126]))) + "|" + std::to_string(int(uint8_t(tag[127])));
}

TEST(OutputSetup, HeaderTextsAreTheTagsPlayersRead)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    struct Row {
        const char* codec;
        const char* format;
        const char* name;
        const char* comment_field;
        const char* track; // what mediainfo reads from "-track 3/12"
    };
    const Row rows[] = {
        {"aac", "mp4", "a.m4a", "%Comment%", "3|12"},
        {"aac", "mp4", "a.aac", "%Comment%", "3|12"}, // the program's "aac" files are MP4
        {"mp3", nullptr, "a.mp3", "%Comment%", "3|12"},
        {"wmav2", nullptr, "a.wma", "%Description%", "3|"}, // Windows Media keeps no track count
    };
    // Ends with a bar because each row adds its own comment field; in the Windows Media file the
    // comment is read as the description.
    const std::string fields = "General;%Title%|%Performer%|%Album%|%Recorded_Date%|%Genre%|%Track/Position%|"
                               "%Track/Position_Total%|%Copyright%|";
    for (const Row& row : rows) {
        std::vector<std::string> args = {"-i", in, "-title", "The Title", "-author", "An Author", "-comment",
                                         "A Comment", "-copyright", "(c) Us", "-album", "The Album", "-year",
                                         "2026", "-genre", "Soundtrack", "-track", "3/12", "-vn", "-acodec",
                                         row.codec};
        // Without a format the file name alone selects the muxer.
        if (row.format)
            args.insert(args.end(), {"-f", row.format});
        args.insert(args.end(), {"-ab", "64", "-ac", "2", "-ar", "44100", dir.file(row.name)});
        EngineRun run = runEngine(args);
        ASSERT_EQ(run.result, 0) << run.errors;
        EXPECT_EQ(mediainfo(fields + row.comment_field, dir.file(row.name)),
                  std::string("The Title|An Author|The Album|2026|Soundtrack|") + row.track + "|(c) Us|A Comment")
            << row.name;
    }
    // Genre 24 is the ID3v1 list's "Soundtrack".
    EXPECT_EQ(id3v1(dir.file("a.mp3")), "The Title|An Author|The Album|2026|A Comment|3|24");
    // The profile's total: -ab is per channel.
    EXPECT_NEAR(std::stod(mediainfo("Audio;%BitRate%", dir.file("a.m4a"))), 128000, 6000);
}

// The counterpart of the test above: with no text option given, the last 128 bytes hold no tag.
TEST(OutputSetup, Mp3WithoutTagTextsHasNoId3v1Tag)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    EngineRun run = runEngine({"-i", in, "-vn", "-acodec", "mp3", "-ab", "64", "-ac", "2", dir.file("a.mp3")});
    ASSERT_EQ(run.result, 0) << run.errors;
    EXPECT_EQ(id3v1(dir.file("a.mp3")), "no ID3v1 tag");
}

// "start-end|..." in milliseconds, of the output's chapters as the parser
// built them.
std::string chapterSpans(const EngineOutput& out)
{
    std::string text;
    for (unsigned i = 0; i < out.ctx->nb_chapters; ++i) {
        const AVChapter* c = out.ctx->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        // A chapter carries its own time base, so the marks are brought to milliseconds before
        // they are compared.
        text += std::to_string(av_rescale_q(c->start, c->time_base, {1, 1000})) + "-" +
                std::to_string(av_rescale_q(c->end, c->time_base, {1, 1000})) + " " + (title ? title->value : "") +
                "|";
    }
    return text;
}

// Two seconds with chapters at 0, 0.8 and 1.4 s.
std::string chapteredInput(const TempDir& dir)
{
    MediaFixture f;
    // 50 frames at the default 25 fps are 2 s, where the third chapter ends.
    f.frames = 50;
    f.format = "matroska";
    f.chapter_starts = {0, 0.8, 1.4};
    return fixtureIn(dir, f, "in.mkv");
}

// A mark moves by the 10 ms and by -ss: 800 - 10 - 500 = 290. It makes no difference whether -ss
// stands before the input or the output. A chapter that crosses the end set by -t is cut there
// (1390 becomes 1000), and one that starts later is dropped. After -ss 1.5 only the chapter from
// 1.4 to 2 s is left, and the list is then empty.
TEST(OutputSetup, InputChaptersFollowTheOutputTimeline)
{
    TempDir dir;
    const std::string in = chapteredInput(dir);
    struct Row {
        std::vector<std::string> before_input, before_output;
        const char* name;
        const char* chapters;
    };
    // The output's time 0 is the input's first picture, 10 ms after its
    // first sound (the MP2 encoder's priming), so each mark comes 10 ms earlier.
    const Row rows[] = {
        {{}, {}, "a.mp4", "0-790 Chapter 1|790-1390 Chapter 2|1390-1990 Chapter 3|"},
        {{}, {}, "a.m4a", "0-790 Chapter 1|790-1390 Chapter 2|1390-1990 Chapter 3|"},
        {{"-ss", "0.5"}, {}, "a.mp4", "0-290 Chapter 1|290-890 Chapter 2|890-1490 Chapter 3|"},
        {{}, {"-ss", "0.5"}, "a.mp4", "0-290 Chapter 1|290-890 Chapter 2|890-1490 Chapter 3|"},
        {{}, {"-t", "1"}, "a.mp4", "0-790 Chapter 1|790-1000 Chapter 2|"},
        {{"-ss", "1.5"}, {}, "a.mp4", ""}, // one chapter left: no list
        {{}, {}, "a.mp3", ""},              // the format keeps none
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.before_input;
        args.insert(args.end(), {"-i", in});
        args.insert(args.end(), row.before_output.begin(), row.before_output.end());
        args.push_back(dir.file(row.name));
        EngineRun run = parseOnly(args);
        ASSERT_EQ(parsedRun().outputs.size(), 1u) << run.errors;
        EXPECT_EQ(chapterSpans(parsedRun().outputs[0]), row.chapters) << testing::PrintToString(args);
        freshRun();
    }
}

// The chapter lines ("00:00:00.800 Chapter 2|...") of the first Menu track
// mediainfo shows.
std::string menuChapters(const std::string& path)
{
    std::istringstream text(mediainfo("", path));
    std::string line, chapters;
    bool inMenu = false;
    while (std::getline(text, line)) {
        if (line == "Menu" || line.rfind("Menu #", 0) == 0) {
            if (inMenu)
                break;
            inMenu = true;
        } else if (inMenu && line.size() > 12 && line[2] == ':' && line[8] == '.') {
            // The title follows the first ": " after the 12 characters of the time; a line without
            // one gives an empty title.
            const size_t colon = line.find(": ", 12);
            chapters += line.substr(0, 12) + " " + (colon == std::string::npos ? "" : line.substr(colon + 2)) + "|";
        }
    }
    return chapters;
}

// The marks checked after parsing alone have to survive a real encode: mediainfo reports the
// starts 0, 790 and 1390 ms from the finished file.
TEST(OutputSetup, ChaptersReachTheMp4AsItsMenu)
{
    TempDir dir;
    const std::string in = chapteredInput(dir);
    const std::string out = dir.file("a.mp4");
    EngineRun run = runEngine({"-i", in, "-f", "mp4", "-vcodec", "mpeg4", "-acodec", "aac", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    EXPECT_EQ(menuChapters(out), "00:00:00.000 Chapter 1|00:00:00.790 Chapter 2|00:00:01.390 Chapter 3|");
}

} // namespace
