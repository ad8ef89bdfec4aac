// The options the program does not pass: stored values and messages through
// the parser, the -target presets, the listings, and runs that show the
// values reach the output.
#include "engine/run_context.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

using testsupport::TempDir;

namespace {

// Shorthand for the options of the engine's current run. The parse checks call it after
// parseOnly() has returned, so it has to be read before the next parse or freshRun() touches that
// state.
const EngineOptions& o()
{
    return parsedRun().options;
}

// One command line and what it must leave behind. SCOPED_TRACE reads the first argument, so args
// may not be empty.
struct ParseCase {
    std::vector<std::string> args;
    // Evaluated after the parse rather than when the table is built. It captures nothing and takes
    // no argument, because it reads the parsed run through o() or parsedRun().
    std::function<bool()> stored;
    // The complete error text, compared for equality. An empty string therefore demands that the
    // option is accepted without a word.
    std::string message;
};

// Two kinds of refusal are pinned here. Most range checks complain but still keep the value, so
// -qmin 60 leaves qmin at 60. Options whose text cannot be used keep nothing of it: -pass 3 leaves
// do_pass at 0, a bad matrix stays empty, and -aspect 4:0 leaves the earlier 1.5 in place.
TEST(AuxOptions, StoredValuesAndMessages)
{
    // A valid matrix of 64 coefficients, 8 to 71 in rising order. Since each value is its index
    // plus 8, the last one, index 63, must be stored as 71.
    const std::string matrix64 = [] {
        std::string m;
        // The comma goes in front of every number but the first, so the list has no trailing
        // separator.
        for (int i = 0; i < 64; ++i)
            m += (i ? "," : "") + std::to_string(i + 8);
        return m;
    }();
    // Characters 13 and 14 of the list are the "13" at index 5: "8,9,10,11,12," fills the 13
    // characters before it. Replacing those two with "0" makes coefficient 5, counted from zero,
    // the first bad one, which is the index the message must name.
    const std::string zeroAt5 = matrix64.substr(0, 13) + "0" + matrix64.substr(15); // "..,12,0,14,.."
    // Some stored values are not in the unit that was typed. The lambda limits are multiplied by
    // 118, so -lmin 3 gives 354 and -mblmax 300 gives 35400, while the message states its range in
    // typed units. Bit rates such as -bt and -maxrate are typed in thousands. Cropping reduces the
    // stored frame height at once, 480 - 8 - 8 = 464, but a crop that is refused leaves the frame
    // size alone. Pad colours are typed as RGB and kept as full-range Y, U, V: white is 255, 128,
    // 128.
    const ParseCase cases[] = {
        {{"-qmin", "60"}, [] { return o().qmin == 60; }, "qmin must be >= 1 and <= 51\n"},
        {{"-qmax", "0"}, [] { return o().qmax == 0; }, "qmax must be >= 1 and <= 51\n"},
        {{"-qdiff", "40"}, [] { return o().qdiff == 40; }, "qdiff must be >= 1 and <= 31\n"},
        {{"-lelim", "-100"}, [] { return o().luma_elim == -100; }, "lelim must be >= -99 and <= 99\n"},
        {{"-celim", "7"}, [] { return o().chroma_elim == 7; }, ""},
        {{"-qscale", "0.001"}, [] { return o().video_qscale == 0.001f; }, "qscale must be >= 0.01 and <= 255\n"},
        {{"-qsquish", "100"}, [] { return o().qsquish == 100; }, "qsquish must be >= 0.0 and <= 99.0\n"},
        {{"-lmin", "3"}, [] { return o().lmin == 354; }, ""},
        {{"-mblmin", "0"}, [] { return o().mb_lmin == 0; }, "mblmin must be >= 1 and <= 277\n"},
        {{"-mblmax", "300"}, [] { return o().mb_lmax == 35400; }, "mblmax must be >= 1 and <= 277\n"},
        {{"-bf", "9"}, [] { return o().b_frames == 9; },
         "\nCannot have more than 8 B frames, increase FF_MAX_B_FRAMES.\n"},
        {{"-bf", "0"}, [] { return o().b_frames == 0; }, "\nNumber of B frames must be higher than 0\n"},
        {{"-bt", "100", "-maxrate", "900", "-minrate", "50"},
         [] { return o().bit_rate_tolerance == 100000 && o().rc_max_rate == 900000 && o().rc_min_rate == 50000; }, ""},
        {{"-muxab", "128", "-muxvb", "700"},
         [] { return o().mux_audio_bit_rate == 128000 && o().mux_video_bit_rate == 700000; }, ""},
        {{"-maxfr", "x"}, [] { return o().max_frame_rate.num == 0; }, "Incorrect frame rate\n"},
        {{"-aspect", "16:9"}, [] { return std::fabs(o().frame_aspect_ratio - 16.0f / 9) < 1e-6; }, ""},
        {{"-aspect", "1.5", "-aspect", "4:0"}, [] { return o().frame_aspect_ratio == 1.5f; },
         "Incorrect aspect ratio specification.\n"},
        {{"-aspect", "0"}, [] { return o().frame_aspect_ratio == 0; }, "Incorrect aspect ratio specification.\n"},
        {{"-s", "720x480", "-croptop", "8", "-cropbottom", "8"},
         [] { return o().frame_height == 464 && o().crop_top == 8 && o().crop_bottom == 8; }, ""},
        {{"-croptop", "-2"}, [] { return o().crop_top == -2; }, "Incorrect top crop size\n"},
        {{"-cropright", "3"}, [] { return o().crop_right == 3; }, "Right crop size must be a multiple of 2\n"},
        {{"-s", "720x480", "-cropleft", "720"}, [] { return o().frame_width == 720 && o().crop_left == 720; },
         "Horizontal crop dimensions are outside the range of the original image.\n"
         "Remember to crop first and scale second.\n"},
        {{"-padtop", "3"}, [] { return o().pad_top == 3; }, "Top pad size must be a multiple of 2\n"},
        {{"-padleft", "-2"}, [] { return o().pad_left == -2; }, "Incorrect left pad size\n"},
        {{"-padcolor", "FF0000"}, [] { return o().pad_color[0] == 76 && o().pad_color[1] == 85 && o().pad_color[2] == 255; }, ""},
        {{"-padcolor", "FFFFFF"}, [] { return o().pad_color[0] == 255 && o().pad_color[1] == 128 && o().pad_color[2] == 128; }, ""},
        {{"-me", "full"}, [] { return o().me_method == 2; }, ""},
        {{"-me", "hex"}, [] { return o().me_method == 5; }, "Unknown motion estimation method 'hex'\n"},
        {{"-pass", "3"}, [] { return o().do_pass == 0; }, "pass number can be only 1 or 2\n"},
        {{"-pass", "2", "-passlogfile", "x"}, [] { return o().do_pass == 2 && o().pass_logfilename == "x"; }, ""},
        {{"-intra_matrix", "1,2,3"}, [] { return o().intra_matrix.empty(); },
         "Syntax error in matrix \"1,2,3\" at coeff 2\n"},
        {{"-inter_matrix", matrix64}, [] { return o().inter_matrix.size() == 64 && o().inter_matrix[63] == 71; }, ""},
        // The encoders divide by every coefficient and write it in 8 bits.
        {{"-intra_matrix", zeroAt5}, [] { return o().intra_matrix.empty(); },
         "Syntax error in matrix \"" + zeroAt5 + "\" at coeff 5\n"},
        {{"-inter_matrix", "256" + matrix64.substr(1)}, [] { return o().inter_matrix.empty(); },
         "Syntax error in matrix \"256" + matrix64.substr(1) + "\" at coeff 0\n"},
        {{"-vtag", "XVID", "-atag", "0x55"},
         [] { return o().video_codec_tag == MKTAG('X', 'V', 'I', 'D') && o().audio_codec_tag == 0x55; }, ""},
        {{"-map", "0:1", "-map", "1.2:0.0"},
         [] {
             // A map without a sync part synchronises to its own stream, so 0:1 has sync_stream 1.
             // In 1.2:0.0 the part before the colon picks file 1, stream 2, and the part after it
             // names file 0, stream 0 as the sync source. Dot and colon both separate file from
             // stream.
             const auto& m = parsedRun().stream_maps;
             return m.size() == 2 && m[0].file == 0 && m[0].stream == 1 && m[0].sync_stream == 1 && m[1].file == 1 &&
                    m[1].stream == 2 && m[1].sync_file == 0 && m[1].sync_stream == 0;
         },
         ""},
        {{"-map_meta_data", "0:1"},
         [] { return parsedRun().meta_data_maps.size() == 1 && parsedRun().meta_data_maps[0].in_file == 1; }, ""},
        {{"-t", "2", "-ss", "3.5", "-itsoffset", "-1", "-fs", "1000"},
         [] {
             // Times are kept in microseconds, so 3.5 s becomes 3500000, and a negative input
             // offset keeps its sign. The size limit is stored as typed.
             return o().recording_time == 2000000 && o().start_time == 3500000 && o().input_ts_offset == -1000000 &&
                    o().size_limit == 1000;
         },
         ""},
        {{"-timestamp", "1970-01-01T00:00:10Z"}, [] { return o().rec_timestamp == 10; }, ""},
        {{"-threads", "4"}, [] { return o().thread_count == 4; }, ""},
        {{"-pix_fmt", "yuv422p"}, [] { return o().pix_fmt == AV_PIX_FMT_YUV422P; }, ""},
        {{"-img", "png"}, [] { return o().image_format == "png"; }, ""},
        {{"-img", "nope"}, [] { return o().image_format.empty(); }, "Unknown image format: 'nope'\n"},
        {{"-scodec", "dvdsub"}, [] { return o().subtitle_codec_id == AV_CODEC_ID_DVD_SUBTITLE; }, ""},
        {{"-hq"}, [] { return o().mb_decision == 1; }, ""},
        {{"-vframes", "10", "-aframes", "20", "-dframes", "30"},
         [] { return o().max_frames[0] == 10 && o().max_frames[1] == 20 && o().max_frames[2] == 30; }, ""},
        {{"-vhook", "/lib/x.so", "-loop", "-y", "-re"},
         [] { return o().using_vhook == 1 && o().overwrite == 1 && o().rate_emulate == 1; }, ""},
        {{"-muxdelay", "0.2", "-muxpreload", "0.1", "-packetsize", "2048", "-muxrate", "10080000"},
         [] {
             // The two delays are compared with float literals because the fields hold the parsed
             // value in single precision; 0.2 as a double would not be equal to it.
             return o().mux_max_delay == 0.2f && o().mux_preload == 0.1f && o().mux_packet_size == 2048 &&
                    o().mux_rate == 10080000;
         },
         ""},
        {{"-f", "nosuchformat"}, [] { return !o().input_format && !o().output_format; },
         "Unknown input or output format: nosuchformat\n"},
        {{"-f", "pgmyuv"}, [] { return o().pgmyuv_compat == 1 && o().input_format; }, ""},
    };
    // Each row is parsed by itself, and the values are checked before the next row's parse
    // replaces them.
    for (const ParseCase& c : cases) {
        EngineRun run = parseOnly(c.args);
        // An option such as -hq has no second word, so the label must not index args[1]
        // unconditionally.
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(run.errors, c.message);
    }
    // The parsed options remain reachable through parsedRun() after parseOnly() returns, so each
    // test here that uses it ends with this call.
    freshRun();
}

// A target name is an optional norm prefix plus a format. The norm decides picture height, frame
// rate and group length, and the format supplies codecs, rates and muxer settings. The parses
// below cover an explicit norm, the fallback, a rate that fits no norm, and an unknown format.
TEST(AuxOptions, TargetPresets)
{
    EngineRun run = parseOnly({"-target", "ntsc-svcd"});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(o().frame_width, 480);
    EXPECT_EQ(o().frame_height, 480);
    // av_cmp_q compares the values of the fractions, so the check does not depend on how the rate
    // is reduced.
    EXPECT_EQ(av_cmp_q(o().frame_rate, AVRational{30000, 1001}), 0);
    EXPECT_EQ(o().gop_size, 18);
    EXPECT_EQ(o().video_bit_rate, 2040000);
    EXPECT_EQ(o().rc_max_rate, 2516000);
    EXPECT_EQ(o().use_scan_offset, 1);
    EXPECT_EQ(o().video_codec_id, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(o().audio_codec_id, AV_CODEC_ID_MP2);
    EXPECT_STREQ(o().output_format->name, "svcd");

    // With no prefix, no -r and no input there is nothing to derive the norm from, and PAL is
    // taken: 576 lines and a group of 15. The NTSC rate set by the previous parse must not
    // influence this one.
    run = parseOnly({"-target", "dvd"});
    EXPECT_EQ(run.errors, "Assuming PAL for target.\n");
    EXPECT_EQ(o().frame_height, 576);
    EXPECT_EQ(o().gop_size, 15);
    EXPECT_EQ(o().audio_bit_rate, 448000);
    EXPECT_EQ(o().audio_sample_rate, 48000);
    EXPECT_EQ(o().mux_rate, 10080000);
    EXPECT_EQ(o().mux_packet_size, 2048);

    // The film norm shares the NTSC picture height, 240 lines for a VCD, but runs at 24000/1001
    // frames per second.
    run = parseOnly({"-target", "film-vcd"});
    EXPECT_EQ(av_cmp_q(o().frame_rate, AVRational{24000, 1001}), 0);
    EXPECT_EQ(o().frame_height, 240);
    EXPECT_EQ(o().rc_buffer_size, 327680);
    EXPECT_EQ(o().mux_rate, 1411200);

    run = parseOnly({"-target", "pal-dv"});
    EXPECT_EQ(o().audio_channels, 2);
    EXPECT_STREQ(o().output_format->name, "dv");

    // 10 frames per second matches no norm, and a rate given explicitly rules out the PAL fallback
    // seen above.
    run = parseOnly({"-r", "10", "-target", "dvd"});
    EXPECT_EQ(run.errors, "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                          "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                          "or set a framerate with \"-r xxx\".\n");
    // The preset is not applied in part: the width is still 0, although earlier parses in this
    // test had set one.
    EXPECT_EQ(o().frame_width, 0);

    // The norm prefix is stripped before the format is looked up, so the message names only
    // "laserdisc". It must appear even after -v 0.
    run = parseOnly({"-v", "0", "-target", "pal-laserdisc"});
    EXPECT_EQ(run.errors, "Unknown target: laserdisc\n");
    freshRun();
}

// The rate of an opened input can decide the norm. -r 12 fits none, so the answer has to come from
// the file's 30000/1001, which gives 480 lines. Options take effect in order, so -i must stand
// before -target.
TEST(AuxOptions, TargetNormFromTheInput)
{
    TempDir dir;
    MediaFixture f;
    f.frame_rate = {30000, 1001};
    f.frames = 2;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    EngineRun run = parseOnly({"-i", dir.file("in.mpg"), "-r", "12", "-target", "dvd"});
    // Searched for rather than compared, so other output from opening a real file does not matter.
    EXPECT_NE(run.errors.find("Assuming NTSC for target.\n"), std::string::npos);
    EXPECT_EQ(o().frame_height, 480);
    freshRun();
}

TEST(AuxOptions, ListingsGoToStandardErrorAndParsingGoesOn)
{
    // The -title at the end is the probe: it is stored only if none of the four listing options
    // ended the parse.
    EngineRun run = parseOnly({"-h", "-version", "-L", "-formats", "-title", "after"});
    EXPECT_NE(run.errors.find("-i Input File Name  input file name\n"), std::string::npos);
    EXPECT_NE(run.errors.find("-fixaspect          fix aspect ratio\n"), std::string::npos);
    // One string across several entries pins their order and the heading that follows the last of
    // them, not just their presence.
    EXPECT_NE(run.errors.find("-album string       set the album\n-year string        set the year\n"
                              "-genre string       set the genre\n-track K/N          set the track number (K or K/N)\n"
                              "\nVideo options:\n"),
              std::string::npos);
    // The number is asked from the linked library, so the expectation follows whichever libavcodec
    // is in use.
    EXPECT_NE(run.errors.find("ffmpeg      CVS\nlibavcodec  " + std::to_string(avcodec_version())),
              std::string::npos);
    EXPECT_NE(run.errors.find("GNU General Public License"), std::string::npos);
    EXPECT_NE(run.errors.find("mp4"), std::string::npos);
    EXPECT_EQ(o().title, "after");
    freshRun();
}

// This one goes through a full run, because the failure shows in the result as well as in the
// text. The message begins with a colon since the grab input has no file name to print in front of
// it.
TEST(AuxOptions, GrabWithAnUnknownFormatFailsLikeAnyInput)
{
    EngineRun run = runEngine({"-grab", "nosuchdevice", "/tmp/never-written.mpg"});
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.errors, ": Error while opening file\n");
}

} // namespace
