// The option table and the parser: the table's rows, the two parser
// messages, the value conversions of the options the program passes, and
// the frame-size arithmetic of -s with -fixaspect.
#include "engine/run_context.h"
#include "engine/codecs.h"
#include "engine/options.h"
#include "engine_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Returns the first row of that exact name, or null when the table has none. Names are stored
// without the leading dash.
const OptionEntry* option(const char* name)
{
    for (std::size_t i = 0; i < engine_option_count(); ++i)
        if (std::strcmp(engine_option_table()[i].name, name) == 0)
            return &engine_option_table()[i];
    return nullptr;
}

// Pins row positions, so a row inserted in the middle fails here even if lookups by name still
// work. The count is asserted first because the checks below read fixed indices up to 194.
TEST(OptionTable, Has188ClassicRowsThenTheTagRowsInListingOrder)
{
    ASSERT_EQ(engine_option_count(), 195u);
    const OptionEntry* t = engine_option_table();
    EXPECT_STREQ(t[0].name, "L");
    EXPECT_STREQ(t[6].name, "i");
    EXPECT_STREQ(t[36].name, "b");
    EXPECT_STREQ(t[163].name, "newvideo");
    EXPECT_STREQ(t[164].name, "ab");
    EXPECT_STREQ(t[187].name, "muxvb");
    EXPECT_STREQ(t[188].name, "album");
    EXPECT_STREQ(t[189].name, "year");
    EXPECT_STREQ(t[190].name, "genre");
    EXPECT_STREQ(t[191].name, "track");
    EXPECT_STREQ(t[192].name, "nodeinterlace");
    EXPECT_STREQ(t[193].name, "segment");
    EXPECT_STREQ(t[194].name, "segment_from");
    std::map<std::string, int> seen;
    // The counter is 1 at the first sight of a name and 2 at a repeat, a row that option() above
    // would never reach.
    for (std::size_t i = 0; i < engine_option_count(); ++i)
        EXPECT_EQ(++seen[t[i].name], 1) << t[i].name;
}

// Kinds are compared whole, so an extra flag fails as much as a missing one.
TEST(OptionTable, ProgramOptionsCarryTheirKindAndHelp)
{
    struct Row {
        const char* name;
        int kind;
        const char* help;
    };
    const Row rows[] = {
        {"i", OPT_VALUE, "input file name"},
        {"f", OPT_VALUE, "force format"},
        {"bitexact", OPT_EXPERT, "only use bit exact algorithms (for codec testing)"},
        {"bufsize", OPT_VALUE | OPT_VIDEO, "set ratecontrol buffer size (in kByte)"},
        {"vcodec", OPT_VALUE | OPT_VIDEO, "force video codec ('copy' to copy stream)"},
        {"b", OPT_VALUE | OPT_VIDEO, "set video bitrate (in kbit/s)"},
        {"r", OPT_VALUE | OPT_VIDEO, "set frame rate (Hz value, fraction or abbreviation)"},
        {"fixaspect", OPT_BOOL | OPT_VIDEO, "fix aspect ratio"},
        {"s", OPT_VALUE | OPT_VIDEO, "set frame size (WxH or abbreviation)"},
        {"acodec", OPT_VALUE | OPT_AUDIO, "force audio codec ('copy' to copy stream)"},
        {"ab", OPT_VALUE | OPT_AUDIO, "set audio bitrate (in kbit/s)"},
        {"ac", OPT_VALUE | OPT_AUDIO, "set number of audio channels"},
        {"ar", OPT_VALUE | OPT_AUDIO, "set audio sampling rate (in Hz)"},
        {"vol", OPT_VALUE | OPT_AUDIO | OPT_INT, "change audio volume (256=normal)"},
        {"vn", OPT_BOOL | OPT_VIDEO, "disable video"},
        {"title", OPT_VALUE | OPT_STRING, "set the title"},
        {"author", OPT_VALUE | OPT_STRING, "set the author"},
        {"copyright", OPT_VALUE | OPT_STRING, "set the copyright"},
        {"comment", OPT_VALUE | OPT_STRING, "set the comment"},
        {"album", OPT_VALUE | OPT_STRING, "set the album"},
        {"year", OPT_VALUE | OPT_STRING, "set the year"},
        {"genre", OPT_VALUE | OPT_STRING, "set the genre"},
        {"track", OPT_VALUE, "set the track number (K or K/N)"},
    };
    for (const Row& row : rows) {
        const OptionEntry* opt = option(row.name);
        ASSERT_NE(opt, nullptr) << row.name;
        EXPECT_EQ(opt->kind, row.kind) << row.name;
        EXPECT_STREQ(opt->help, row.help) << row.name;
    }
    EXPECT_STREQ(option("i")->value_name, "Input File Name");
    EXPECT_STREQ(option("f")->value_name, "Force Format");
}

// Parsing ends at '-x', so out.mp4 later on the line never becomes an output, which is why the
// second message follows the first.
TEST(Parser, UnknownOptionStopsParsing)
{
    EngineRun run = runEngine({"-x", "-title", "T", "out.mp4"});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.errors, "velmora: unrecognized option '-x'\nMust supply at least one output file\n");
}

TEST(Parser, MissingValueStopsParsing)
{
    EngineRun run = runEngine({"-ab"});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.errors, "velmora: missing argument for option '-ab'\nMust supply at least one output file\n");
}

TEST(Parser, ValueIsConsumedEvenWhenItLooksLikeAnOutputName)
{
    // The host drops an empty volume text, so the file name becomes the value.
    parseOnly({"-vol", "/tmp/out.mp4"});
    // The text does not start with a number and converts to volume 0; with the name used up, no
    // output is left.
    EXPECT_EQ(parsedRun().options.audio_volume, 0);
    EXPECT_TRUE(parsedRun().outputs.empty());
    EngineRun run = runEngine({"-vol", "/tmp/out.mp4"});
    EXPECT_EQ(run.errors, "Must supply at least one output file\n");
}

TEST(Parser, ProgramOptionValues)
{
    parseOnly({"-bitexact", "-bufsize", "4096", "-b", "768", "-r", "29.97", "-ab", "64", "-ac", "2", "-ar",
               "22050", "-vol", "512", "-fixaspect", "-vn", "-title", "T", "-author", "A", "-copyright", "C",
               "-comment", "N"});
    const EngineOptions& o = parsedRun().options;
    EXPECT_EQ(o.bitexact, 1);
    // 4096 kByte in bits: 4096 * 1024 * 8. The bit rates use 1000 instead, so 768 becomes 768000.
    EXPECT_EQ(o.rc_buffer_size, 33554432);
    EXPECT_EQ(o.video_bit_rate, 768000);
    // Cross-multiplied, so any fraction equal to 29.97 passes, reduced or not; 30000/1001 would
    // not, with 3000000 against 2999997.
    EXPECT_EQ(o.frame_rate.num * 100, o.frame_rate.den * 2997);
    EXPECT_EQ(o.audio_bit_rate, 64000);
    EXPECT_EQ(o.audio_channels, 2);
    EXPECT_EQ(o.audio_sample_rate, 22050);
    EXPECT_EQ(o.audio_volume, 512);
    EXPECT_EQ(o.fix_aspect, 1);
    EXPECT_EQ(o.video_disable, 1);
    EXPECT_EQ(o.title + o.author + o.copyright + o.comment, "TACN");
}

// K must be at least 1 and, where N is given, no larger than N, with nothing after the number.
// Each row first stores 2/9, so a refused value shows up as 2/9 still in place.
TEST(Parser, TrackNumberIsKOrKOfN)
{
    struct Row {
        const char* value;
        const char* stored; // null: refused, the previous value stays
    };
    const Row rows[] = {{"3/12", "3/12"}, {"7", "7"}, {"12/12", "12/12"}, {"0/5", nullptr}, {"5/3", nullptr},
                        {"x", nullptr},   {"3/", nullptr}, {"3/12b", nullptr}, {"", nullptr}};
    for (const Row& row : rows) {
        EngineRun run = parseOnly({"-track", "2/9", "-track", row.value});
        SCOPED_TRACE(row.value);
        EXPECT_EQ(parsedRun().options.track, row.stored ? row.stored : "2/9");
        EXPECT_EQ(run.errors, row.stored ? "" : std::string("Incorrect track number: ") + row.value + "\n");
    }
}

// A bad value prints its message and parsing goes on, unlike after an unknown option: one command
// line yields all five messages in order. Where a good value comes first, an overwrite by the bad
// one would be seen.
TEST(Parser, RejectedRateSizeAndCodecKeepThePreviousValue)
{
    EngineRun run = parseOnly({"-r", "30", "-r", "abc", "-s", "320x240", "-s", "321x240", "-s", "huge",
                               "-vcodec", "mpeg4", "-vcodec", "nosuchcodec", "-acodec", "mpeg4"});
    EXPECT_EQ(run.errors, "Incorrect frame rate\nFrame size must be a multiple of 2\nIncorrect frame size\n"
                          "Unknown codec 'nosuchcodec'\nUnknown codec 'mpeg4'\n");
    const EngineOptions& o = parsedRun().options;
    EXPECT_EQ(o.frame_width, 320);
    EXPECT_EQ(o.frame_height, 240);
    EXPECT_EQ(o.video_codec_id, AV_CODEC_ID_MPEG4);
    // mpeg4 is a known name but not of an audio codec, and no earlier -acodec had set one.
    EXPECT_EQ(o.audio_codec_id, AV_CODEC_ID_NONE);
}

// The name gives an identifier, and avcodec_find_encoder picks the encoder registered for it, so
// the result also depends on how libavcodec was built: libx264 and libmp3lame must be in it.
TEST(Parser, CodecNamesReachTheEncoderOfTheirIdentifier)
{
    struct Row {
        const char* name;
        AVMediaType kind;
        const char* encoder;
    };
    const Row rows[] = {
        {"h264", AVMEDIA_TYPE_VIDEO, "libx264"},
        {"mpeg4", AVMEDIA_TYPE_VIDEO, "mpeg4"},
        {"mp3", AVMEDIA_TYPE_AUDIO, "libmp3lame"},
        {"aac", AVMEDIA_TYPE_AUDIO, "aac"},
        {"wmav2", AVMEDIA_TYPE_AUDIO, "wmav2"},
    };
    for (const Row& row : rows) {
        const AVCodecID id = engine_find_codec_id(row.name, row.kind);
        const AVCodec* encoder = avcodec_find_encoder(id);
        ASSERT_NE(encoder, nullptr) << row.name;
        EXPECT_STREQ(encoder->name, row.encoder) << row.name;
    }
    // The kind is part of the lookup: a video name asked for as audio finds nothing.
    EXPECT_EQ(engine_find_codec_id("h264", AVMEDIA_TYPE_AUDIO), AV_CODEC_ID_NONE);
}

// W, H and S describe the source, size the target. The picture's shape is W * S / H: 720 * 32/27 /
// 480 is 16:9, so a 320 wide target holds 180 lines and the other 60 become bars of 30 above and
// below. In the 352x240 row 198 lines leave 42, and since half of that is odd, the top gets 20 and
// the bottom 22.
TEST(FrameSize, AspectFixingPadsTheTargetSize)
{
    struct Row {
        int W, H;
        float S;
        bool fix;
        const char* size;
        int width, height, top, bottom, left, right;
    };
    const Row rows[] = {
        {720, 480, 32.0f / 27, true, "320x240", 320, 180, 30, 30, 0, 0},    // 16:9 letterboxed
        {640, 480, 1.0f, true, "320x240", 320, 240, 0, 0, 0, 0},            // 4:3 into 4:3
        {720, 480, 8.0f / 9, true, "320x180", 240, 180, 0, 0, 40, 40},      // 4:3 pillarboxed
        {720, 576, 0.0f, true, "320x240", 300, 240, 0, 0, 10, 10},           // S 0 counts as 1: 5:4
        {720, 480, 32.0f / 27, false, "320x240", 320, 240, 0, 0, 0, 0},     // fixing off
        {720, 480, 32.0f / 27, true, "352x240", 352, 198, 20, 22, 0, 0},    // uneven split
    };
    for (const Row& row : rows) {
        // engine_set_frame_size overwrites the source size with the result, so each row starts
        // from a fresh run.
        freshRun();
        EngineOptions& o = parsedRun().options;
        o.frame_width = row.W;
        o.frame_height = row.H;
        o.input_sample_aspect = row.S;
        o.fix_aspect = row.fix;
        engine_set_frame_size(parsedRun(), row.size);
        SCOPED_TRACE(row.size);
        EXPECT_EQ(o.frame_width, row.width);
        EXPECT_EQ(o.frame_height, row.height);
        EXPECT_EQ(o.pad_top, row.top);
        EXPECT_EQ(o.pad_bottom, row.bottom);
        EXPECT_EQ(o.pad_left, row.left);
        EXPECT_EQ(o.pad_right, row.right);
    }
    freshRun();
}

// The flag counts at the moment -s is handled. Given later it changes nothing: the height stays
// 240 instead of 180 and no 30-line bar is added at the top.
TEST(FrameSize, FixAspectAfterSizeHasNoEffect)
{
    freshRun();
    parsedRun().options.frame_width = 720;
    parsedRun().options.frame_height = 480;
    parsedRun().options.input_sample_aspect = 32.0f / 27;
    // Writable arrays, as argv holds char* and string literals are const. The count of 4 passed
    // below leaves out the closing null.
    char prog[] = "velmora", s[] = "-s", size[] = "320x240", fix[] = "-fixaspect";
    char* argv[] = {prog, s, size, fix, nullptr};
    engine_parse_arguments(parsedRun(), 4, argv, engine_option_table(), engine_option_count());
    EXPECT_EQ(parsedRun().options.frame_height, 240);
    EXPECT_EQ(parsedRun().options.pad_top, 0);
    freshRun();
}

} // namespace
