// Input opening: the messages of an input that cannot be opened, the
// defaults an input hands to later outputs, the film-source message, -maxfr,
// the timestamp offset, discarding, and the input openers.
#include "engine/run_context.h"
#include "engine/input_opener.h"
#include "engine_run.h"
#include "disc_presets.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

TEST(InputOpen, FailuresPrintTheMessageOfTheLibraryError)
{
    TempDir dir;
    // This file exists and can be read, but its content is no media format, so the failure comes
    // later than that of a missing file.
    testsupport::writeFile(dir.path() / "junk.bin", std::string(4096, '\x5a'));
    struct Row {
        std::string name;
        std::string message;
    };
    const Row rows[] = {
        {dir.file("missing.mpg"), ": Error while opening file\n"},
        {dir.file("junk.bin"), ": Error while parsing header\n"},
        {"nosuchprotocol://disc", ": Unknown format\n"},
    };
    for (const Row& row : rows) {
        EngineRun run = runEngine({"-i", row.name, dir.file("out.mp4")});
        EXPECT_EQ(run.result, -1);
        // Compares the whole of standard error, so an additional line from the engine or a library
        // would fail the test too.
        EXPECT_EQ(run.errors, row.name + row.message);
    }
}

TEST(InputOpen, StreamParametersBecomeDefaultsUntilLaterOptions)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, presets::ntscHalfD1(), "in.mpg");

    parseOnly({"-i", in});
    const EngineOptions& o = parsedRun().options;
    EXPECT_EQ(o.frame_width, 352);
    EXPECT_EQ(o.frame_height, 240);
    EXPECT_FLOAT_EQ(o.input_sample_aspect, 10.0f / 11);
    // Pixel shape times picture shape: 10/11 * 352/240 is 4/3, the aspect of the displayed
    // picture.
    EXPECT_FLOAT_EQ(o.frame_aspect_ratio, 10.0f / 11 * 352 / 240);
    EXPECT_EQ(o.pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(av_cmp_q(o.frame_rate, AVRational{30000, 1001}), 0);
    EXPECT_EQ(o.audio_channels, 6);
    EXPECT_EQ(o.audio_sample_rate, 48000);
    ASSERT_EQ(parsedRun().inputs.size(), 1u);
    EXPECT_EQ(parsedRun().inputs[0].streams.size(), 2u);

    // Options are applied in order, so those after -i overwrite what the input has just set. This
    // parse also releases the context that o refers to, which is why a new reference is taken.
    parseOnly({"-i", in, "-ac", "2", "-ar", "44100", "-r", "25", "-s", "320x240"});
    const EngineOptions& later = parsedRun().options;
    EXPECT_EQ(later.audio_channels, 2);
    EXPECT_EQ(later.audio_sample_rate, 44100);
    EXPECT_EQ(av_cmp_q(later.frame_rate, AVRational{25, 1}), 0);
    EXPECT_EQ(later.frame_width, 320);
    // Closes the kept input while its directory still exists; dir is destroyed only at the end of
    // the test.
    freshRun();
}

TEST(InputOpen, MaximumFrameRateDividesTheRate)
{
    TempDir dir;
    MediaFixture f;
    f.frame_rate = {30000, 1001};
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string in = fixtureIn(dir, f, "in.mpg");
    // 29.97 is above 15, so the rate is divided by 2: 30000/1001 becomes 15000/1001, about 14.99.
    // The limit has to stand before -i, because it is applied when the input opens.
    parseOnly({"-maxfr", "15", "-i", in});
    EXPECT_EQ(parsedRun().options.frame_rate.num, 15000);
    EXPECT_EQ(parsedRun().options.frame_rate.den, 1001);
    // 30000/1001 is just below 30, so nothing is divided.
    parseOnly({"-maxfr", "30", "-i", in});
    EXPECT_EQ(av_cmp_q(parsedRun().options.frame_rate, AVRational{30000, 1001}), 0);
    freshRun();
}

TEST(InputOpen, FilmSourceMessageWhenTheHeaderRateDiffersFromTheTimestamps)
{
    TempDir dir;
    MediaFixture f;
    f.format = "mp4";
    f.video_codec = AV_CODEC_ID_MPEG4;
    f.audio_codec = AV_CODEC_ID_NONE;
    f.frame_rate = {30000, 1001};
    f.frames = 30;
    f.drop_every = 5; // 4 of every 5 timestamps: film pulled up to NTSC
    const std::string in = fixtureIn(dir, f, "film.mp4");
    EngineRun run = parseOnly({"-i", in});
    const AVStream* st = parsedRun().inputs.at(0).ctx->streams[0];
    // Takes the rate that the library found, as the exact fraction is its own estimate; the test
    // requires only that the engine adopts it.
    const AVRational real = st->r_frame_rate;
    EXPECT_NE(run.errors.find("\nSeems that stream 0 comes from film source: "), std::string::npos) << run.errors;
    EXPECT_EQ(av_cmp_q(parsedRun().options.frame_rate, real), 0);
    freshRun();
}

TEST(InputOpen, TimestampOffsetTakesTheStartTimeAway)
{
    TempDir dir;
    MediaFixture f;
    f.start_seconds = 0.4;
    f.format = "matroska";
    f.video_codec = AV_CODEC_ID_MPEG4;
    f.audio_codec = AV_CODEC_ID_NONE;
    const std::string in = fixtureIn(dir, f, "late.mkv");
    parseOnly({"-i", in});
    const EngineInput& input = parsedRun().inputs.at(0);
    // Times are in microseconds, so 0.4 s is 400000, and the offset is its negative, which moves
    // the first timestamp to zero.
    EXPECT_EQ(input.ctx->start_time, 400000);
    EXPECT_EQ(input.ts_offset, -400000);
    parseOnly({"-itsoffset", "2", "-i", in});
    // The requested offset is added to the negated start: 2000000 - 400000 = 1600000.
    EXPECT_EQ(parsedRun().inputs.at(0).ts_offset, 1600000);
    parseOnly({"-copyts", "-itsoffset", "2", "-i", in});
    // With -copyts the start time is not taken away, which leaves the 2 s alone.
    EXPECT_EQ(parsedRun().inputs.at(0).ts_offset, 2000000);
    freshRun();
}

TEST(InputOpen, SeekUsesTheStartTimeOnce)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, {}, "in.mpg");
    parseOnly({"-ss", "0.2", "-i", in});
    // Opening the input uses up the -ss value and sets it back to 0, so it does not carry over to
    // what follows on the command line.
    EXPECT_EQ(parsedRun().options.start_time, 0);
    freshRun();
}

TEST(InputOpen, DisabledKindsAreDiscardedByTheDemuxer)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, {}, "in.mpg");
    parseOnly({"-vn", "-an", "-i", in});
    const AVFormatContext* ic = parsedRun().inputs.at(0).ctx;
    // Disabled streams are still listed; only their packets are dropped. The check also guards the
    // two indexes below.
    ASSERT_EQ(ic->nb_streams, 2u);
    EXPECT_EQ(ic->streams[0]->discard, AVDISCARD_ALL);
    EXPECT_EQ(ic->streams[1]->discard, AVDISCARD_ALL);
    parseOnly({"-vdt", "8", "-i", in});
    // The number given reaches the stream unchanged as the discard level.
    EXPECT_EQ(parsedRun().inputs.at(0).ctx->streams[0]->discard, AVDiscard(8));
    freshRun();
}

TEST(InputOpen, DecoderContextsCarryTheDecoderOptions)
{
    TempDir dir;
    const std::string in = fixtureIn(dir, {}, "in.mpg");
    parseOnly({"-threads", "3", "-bitexact", "-bug", "5", "-gray", "-i", in});
    const EngineInput& input = parsedRun().inputs.at(0);
    const AVCodecContext* video = input.streams.at(0).decoder;
    // Stops the test here instead of reading through a null pointer below.
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(input.streams[0].codec->id, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(video->thread_count, 3);
    EXPECT_EQ(video->workaround_bugs, 5);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_BITEXACT);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_GRAY);
    // The thread count applies to the audio decoder as well as to video.
    EXPECT_EQ(input.streams.at(1).decoder->thread_count, 3);
    freshRun();
}

// An opener that serves one name from another file, as the DVD input does.
struct RedirectOpener {
    // name is the path to claim and target the file really opened; the counters show how often
    // each callback ran.
    std::string name, target;
    int opened = 0, closed = 0;
};

// Returning 0 declines the name, a negative value reports an error and 1 says that the input is
// open. avformat_open_input itself returns 0 on success, so that has to be turned into 1 or it
// would read as a refusal.
int redirect_open(const char* filename, AVFormatContext** ctx, void* user)
{
    auto* r = static_cast<RedirectOpener*>(user);
    if (r->name != filename)
        return 0;
    ++r->opened;
    const int rc = avformat_open_input(ctx, r->target.c_str(), nullptr, nullptr);
    return rc < 0 ? rc : 1;
}

// Counterpart of redirect_open: what the opener has opened is closed here and counted.
void redirect_close(AVFormatContext** ctx, void* user)
{
    ++static_cast<RedirectOpener*>(user)->closed;
    avformat_close_input(ctx);
}

TEST(InputOpen, RegisteredOpenerClaimsItsName)
{
    TempDir dir;
    RedirectOpener r{dir.file("input.avs"), fixtureIn(dir, {}, "in.mpg")};
    // The claimed file holds only text, so the width of 176 checked below must come from the
    // target.
    testsupport::writeFile(r.name, "welcome\n");
    EngineInputOpener opener{redirect_open, redirect_close, &r};
    // The engine is given the address of a local object, which therefore has to be unregistered
    // before the test ends.
    engine_register_input_opener(&opener);
    parseOnly({"-i", r.name});
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(parsedRun().options.frame_width, 176);
    EXPECT_EQ(parsedRun().inputs.at(0).owner, &opener);
    // Releasing the context closes the input through its owner, so this must come before the count
    // is checked and while opener and r still exist.
    freshRun();
    EXPECT_EQ(r.closed, 1);
    engine_unregister_input_opener(&opener);
}

} // namespace
