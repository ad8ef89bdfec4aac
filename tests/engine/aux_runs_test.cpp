// Runs that show the values of the other options reach the output: crop and
// pad bands, -t, -ss, -map, two-pass logs and the DVD target.
#include "engine_run.h"
#include "disc_presets.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using testsupport::TempDir;

namespace {

// A fixture lasting n whole seconds, which relies on the fixture's default rate of 25 frames per
// second.
MediaFixture seconds(int n)
{
    MediaFixture f;
    f.frames = 25 * n;
    return f;
}

// No -s is given, so the output size has to come from the input: the width stays 720, and the
// height loses both bands, 480 - 8 - 8 = 464. The silent preset leaves video as the single stream.
TEST(AuxRuns, CropBandsShrinkThePicture)
{
    TempDir dir;
    const MediaFixture f = presets::silent(presets::ntscStandard(2));
    const std::string out = dir.file("a.mp4");
    EngineRun run = runEngine({"-i", fixtureIn(dir, f), "-croptop", "8", "-cropbottom", "8", "-vcodec", "mpeg4", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    const ProbedFile p = probeMedia(out);
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].width, 720);
    EXPECT_EQ(p.streams[0].height, 464);
}

// Raw yuv420p output has no container around it, so bytes of the file can be addressed directly as
// samples of the first picture.
TEST(AuxRuns, PadBandsArePaintedInThePadColour)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 1;
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string out = dir.file("a.yuv");
    EngineRun run = runEngine({"-i", fixtureIn(dir, f), "-padtop", "16", "-padbottom", "16", "-padcolor", "FF0000", "-f",
                               "rawvideo", "-vcodec", "rawvideo", "-pix_fmt", "yuv420p", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    const std::string pic = testsupport::readFile(out);
    // The 176x144 fixture picture plus two bands of 16 lines gives 176x176.
    const int w = 176, h = 144 + 32;
    ASSERT_GE(pic.size(), size_t(w * h * 3 / 2));
    // Plain char may be signed, in which case a sample of 255 would read as -1 without the cast.
    const auto at = [&](size_t i) { return int(static_cast<unsigned char>(pic[i])); };
    // The planes follow one another: 30976 bytes of luma, then 7744 each of U and V. That puts u
    // at 30976, v at 38720 and the end of the picture at 46464.
    const size_t u = size_t(w * h), v = u + size_t(w * h / 4);
    EXPECT_EQ(at(0), 76);                         // top band, luma
    EXPECT_EQ(at(size_t(w * (h - 1) + 5)), 76);   // bottom band
    EXPECT_EQ(at(u), 85);
    // The start of V's last line, row 87 of 88. Chroma has half the height, so the bottom band
    // covers rows 80 to 87 there.
    EXPECT_EQ(at(v + size_t(w / 2 * (h / 2 - 1))), 255);
    EXPECT_NE(at(size_t(w * 40)), 76);            // the picture itself
}

// Bands the option handlers complain about are kept, but a picture cannot be
// cut or framed by them: the run fails its setup instead of reaching outside
// the picture buffers.
TEST(AuxRuns, BandsOutsideThePictureFailTheSetup)
{
    // A negative pad, a negative crop combined with scaling, and two crops that each fit the 144
    // lines but together take 160.
    const std::vector<std::vector<std::string>> cases = {
        {"-padtop", "-2"},
        {"-croptop", "-2", "-s", "88x72"},
        {"-croptop", "100", "-cropbottom", "60"},
    };
    for (const auto& bands : cases) {
        SCOPED_TRACE(bands[0] + " " + bands[1]);
        TempDir dir;
        MediaFixture f;
        f.frames = 2;
        f.audio_codec = AV_CODEC_ID_NONE;
        std::vector<std::string> args = {"-i", fixtureIn(dir, f)};
        args.insert(args.end(), bands.begin(), bands.end());
        args.insert(args.end(), {"-vcodec", "mpeg4", dir.file("a.mp4")});
        EngineRun run = runEngine(args);
        // The same result as a second pass without its log gives in TwoPassWritesThenReadsTheLog.
        EXPECT_EQ(run.result, -3);
        EXPECT_NE(run.errors.find("Crop or pad bands outside the picture for output stream #0.0\n"), std::string::npos)
            << run.errors;
    }
}

// -t stands after the input and limits the output, cutting 4 s to 2 s. -ss stands before -i and
// moves the start of reading, so about one second is left. Without audio there is a single stream
// to measure.
TEST(AuxRuns, RecordingTimeAndStartTime)
{
    TempDir dir;
    MediaFixture f = seconds(4);
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string in = fixtureIn(dir, f);

    EngineRun run = runEngine({"-i", in, "-t", "2", "-vcodec", "mpeg4", dir.file("t.mp4")});
    ASSERT_EQ(run.result, 0) << run.errors;
    ProbedFile p = probeMedia(dir.file("t.mp4"));
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_NEAR(p.streams[0].duration, 2.0, 0.15);

    // The picture content counts frames: luma at (0,0) is 3 x frame number.
    // The seek lands on a picture the decoder can start from (a group of
    // pictures is 5 frames here).
    run = runEngine({"-ss", "3", "-i", in, "-f", "rawvideo", "-vcodec", "rawvideo", "-pix_fmt", "yuv420p",
                     dir.file("ss.yuv")});
    ASSERT_EQ(run.result, 0) << run.errors;
    const std::string pic = testsupport::readFile(dir.file("ss.yuv"));
    // Bytes in one 176x144 yuv420p picture: 38016.
    const size_t frame = 176 * 144 * 3 / 2;
    ASSERT_GE(pic.size(), frame);
    // From 3 s on, frames 75 to 99 remain, which is 25. The integer division drops an incomplete
    // last picture, and the margin of 3 allows for where the seek lands.
    EXPECT_NEAR(double(pic.size() / frame), 25.0, 3.0);
    // Dividing the luma by 3 gives back the frame number. Frame 75 is stored as 225, and the
    // accepted range of 72.5 to 82.5 stays below frame 85, where 3 x 85 = 255 exhausts the byte.
    EXPECT_NEAR(int(static_cast<unsigned char>(pic[0])) / 3.0, 77.5, 5.0);
}

// With no video frames the input holds just two audio streams, 48000 Hz and 32000 Hz. Copying
// leaves the rate untouched, so the rate found in the output tells which stream was mapped.
TEST(AuxRuns, MapPicksTheMappedStream)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 0;
    f.audio_seconds = 0.5;
    f.second_audio_rate = 32000;
    const std::string in = fixtureIn(dir, f);
    for (const auto& [map, rate] : {std::pair{"0:0", 48000}, std::pair{"0:1", 32000}}) {
        // map[2] is the digit after the colon, so the two runs write a0.mkv and a1.mkv.
        const std::string out = dir.file(std::string("a") + map[2] + ".mkv");
        EngineRun run = runEngine({"-i", in, "-map", map, "-acodec", "copy", out});
        ASSERT_EQ(run.result, 0) << run.errors;
        const ProbedFile p = probeMedia(out);
        ASSERT_EQ(p.streams.size(), 1u);
        EXPECT_EQ(p.streams[0].sample_rate, rate) << map;
    }
}

// -passlogfile gives a prefix, to which the engine appends "-0.log". The order of the runs
// matters: the second pass can work only from the log the first one wrote, as the third run shows.
TEST(AuxRuns, TwoPassWritesThenReadsTheLog)
{
    TempDir dir;
    MediaFixture f = seconds(1);
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string in = fixtureIn(dir, f);
    const std::string log = dir.file("stats");
    EngineRun first = runEngine({"-i", in, "-vcodec", "mpeg4", "-pass", "1", "-passlogfile", log, dir.file("p1.mp4")});
    ASSERT_EQ(first.result, 0) << first.errors;
    ASSERT_TRUE(std::filesystem::exists(log + "-0.log"));
    EXPECT_GT(std::filesystem::file_size(log + "-0.log"), 0u);
    EngineRun second = runEngine({"-i", in, "-vcodec", "mpeg4", "-pass", "2", "-passlogfile", log, dir.file("p2.mp4")});
    ASSERT_EQ(second.result, 0) << second.errors;
    // All 25 pictures of the one-second input must survive the second pass. at() throws if the
    // file has no stream, where an index would read out of bounds.
    EXPECT_EQ(probeMedia(dir.file("p2.mp4")).streams.at(0).packets, 25);
    // With the log gone, the same command must fail in its setup rather than encode without
    // statistics.
    std::filesystem::remove(log + "-0.log");
    EngineRun missing = runEngine({"-i", in, "-vcodec", "mpeg4", "-pass", "2", "-passlogfile", log, dir.file("p3.mp4")});
    EXPECT_EQ(missing.result, -3) << missing.errors;
}

// The input is small and says nothing of DVD, so the size, codecs and audio rate found in the
// output come from the target.
TEST(AuxRuns, PalDvdTarget)
{
    TempDir dir;
    MediaFixture f;
    // Enough for two groups of 15 pictures, since the distance between key pictures needs two of
    // them.
    f.frames = 30;
    const std::string out = dir.file("dvd.mpg");
    EngineRun run = runEngine({"-i", fixtureIn(dir, f), "-target", "pal-dvd", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    const ProbedFile p = probeMedia(out);
    // Looks streams up by kind, so the test does not depend on their order in the file. It returns
    // a copy, and a default ProbedStream if the kind is absent.
    const auto of_kind = [&p](int kind) {
        for (const ProbedStream& s : p.streams)
            if (s.kind == kind)
                return s;
        return ProbedStream{};
    };
    const ProbedStream v = of_kind(AVMEDIA_TYPE_VIDEO), a = of_kind(AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(v.codec, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(av_cmp_q(v.frame_rate, AVRational{25, 1}), 0);
    ASSERT_GE(v.key_packets.size(), 2u);
    EXPECT_EQ(v.key_packets[1] - v.key_packets[0], 15);
    EXPECT_EQ(a.codec, AV_CODEC_ID_AC3);
    EXPECT_EQ(a.sample_rate, 48000);
}

// A target's audio rate is the stream's whole rate, not a rate per channel
// as -ab gives it: stereo from the input must not double it (MP2 refuses
// 448 kbit/s, a DVD allows AC-3 up to 448 kbit/s).
TEST(AuxRuns, TargetAudioRateIsTheStreamsRate)
{
    // Were the rate multiplied by the two channels, the VCD row would read 448000 instead of
    // 224000.
    const struct {
        const char* target;
        AVCodecID codec;
        long long bit_rate;
    } cases[] = {{"pal-vcd", AV_CODEC_ID_MP2, 224000},
                 {"pal-svcd", AV_CODEC_ID_MP2, 224000},
                 {"pal-dvd", AV_CODEC_ID_AC3, 448000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        MediaFixture f;
        f.frames = 5;
        f.channels = 2;
        const std::string out = dir.file("t.mpg");
        EngineRun run = runEngine({"-i", fixtureIn(dir, f), "-target", c.target, out});
        ASSERT_EQ(run.result, 0) << run.errors;
        bool found = false;
        for (const ProbedStream& s : probeMedia(out).streams)
            if (s.kind == AVMEDIA_TYPE_AUDIO) {
                found = true;
                EXPECT_EQ(s.codec, c.codec);
                EXPECT_EQ(s.bit_rate, c.bit_rate);
            }
        // Without this, a file with no audio stream would pass, as the checks in the loop would
        // not run.
        EXPECT_TRUE(found);
    }
}

// Uses dvdauthor as an independent judge of the multiplexed file, so that program must be on the
// PATH.
TEST(AuxRuns, NtscDvdTargetIsAcceptedByDvdauthor)
{
    TempDir dir;
    MediaFixture f;
    f.frame_rate = {30000, 1001};
    f.frames = 20;
    const std::string mpg = dir.file("title.mpg");
    EngineRun run = runEngine({"-i", fixtureIn(dir, f), "-target", "ntsc-dvd", mpg});
    ASSERT_EQ(run.result, 0) << run.errors;

    const std::string xml = dir.file("dvd.xml");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the XML before dvdauthor reads it.
    std::ofstream(xml) << "<dvdauthor dest=\"" << dir.file("disc") << "\">\n <vmgm/>\n <titleset>\n  <titles>\n"
                       << "   <pgc><vob file=\"" << mpg << "\"/></pgc>\n  </titles>\n </titleset>\n</dvdauthor>\n";
    // The environment variable sets the norm for dvdauthor. Both of its output streams go to the
    // log, which is printed if the command fails and searched below.
    const std::string cmd = "VIDEO_FORMAT=NTSC dvdauthor -x '" + xml + "' > '" + dir.file("log") + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(dir.file("log"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("disc") + "/VIDEO_TS/VTS_01_1.VOB"));
    // A second condition beside the exit status: no line of the log may report an error.
    EXPECT_EQ(testsupport::readFile(dir.file("log")).find("ERR:"), std::string::npos);
}

} // namespace
