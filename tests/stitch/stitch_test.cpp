// Pieces made by segment runs and joined give the file one run makes: the
// same pictures at the same times, the same sound on the same sample grid
// with no gap, click or dip at a seam, in every container the program writes.
#include "joined_media.h"
#include "numbered_source.h"

#include "engine/ffmpeg.h"
#include "engine/run_log.h"
#include "stitch/stitch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int kFrames = 180;
constexpr int kCuts[] = {0, 60, 120, kFrames}; // GOP starts
constexpr double kToneHz = 440;
// Pictures before a piece's own that prime its video encoder: two GOPs.
constexpr int kPrimingFrames = 30;

struct Format {
    const char* name;
    std::vector<std::string> args;
    const char* extension;
    const char* muxer; // as the row's -f names it; empty: from the name
};

const std::vector<std::string> kVideo = {"-bitexact", "-bufsize", "4096", "-f", "mp4", "-s", "320x240", "-b", "768",
                                         "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

const Format kFormats[] = {
    {"Mpeg4", with(kVideo, {"-vcodec", "mpeg4", "-r", "29.97"}), ".mp4", "mp4"},
    {"H264WithBFrames", with(kVideo, {"-vcodec", "h264", "-r", "29.97"}), ".mp4", "mp4"},
    {"Mpeg4AtHalfTheRate", with(kVideo, {"-vcodec", "mpeg4", "-r", "14.985"}), ".mp4", "mp4"},
    {"M4a", {"-vn", "-acodec", "aac", "-f", "mp4", "-ab", "64", "-ac", "2", "-ar", "44100"}, ".m4a", "mp4"},
    {"Adts", {"-vn", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100"}, ".aac", ""},
    {"Mp3", {"-vn", "-acodec", "mp3", "-ab", "64", "-ac", "2", "-ar", "44100"}, ".mp3", ""},
    {"MonoMp3AtLowRate", {"-vn", "-acodec", "mp3", "-ab", "32", "-ac", "1", "-ar", "22050"}, ".mp3", ""},
    {"Wma", {"-vn", "-acodec", "wmav2", "-ab", "64", "-ac", "2", "-ar", "44100"}, ".wma", ""},
};

int codeOf(const AVFrame* f)
{
    return sourceFrameCode(f->data[0], f->linesize[0], f->width, f->height);
}

int64_t samplesAt(int frame)
{
    return int64_t(sourceSeconds(frame) * kSourceSampleRate);
}

// What the DVD input hands a segment run: its pictures with a second of
// them before, and sound from half a second before its own pictures to half
// a second after (the sound of the whole starts a frame of AC-3 after its
// first picture).
SourcePiece piece(int first, int end)
{
    SourcePiece p;
    p.firstFrame = std::max(0, first - kPrimingFrames);
    p.frames = end - p.firstFrame;
    p.audioFrom = std::max<int64_t>(kSourceAc3Frame, (samplesAt(first) - kSourceSampleRate / 2) / kSourceAc3Frame *
                                                         kSourceAc3Frame);
    p.audioTo = std::min(samplesAt(kFrames), samplesAt(end) + kSourceSampleRate / 2);
    p.toneHz = kToneHz;
    return p;
}

// A picture's time on the source's own clock, exactly.
std::string timeOf(int frame)
{
    return std::to_string(int64_t(frame) * kSourceRateDen) + "/" + std::to_string(kSourceRateNum);
}

int convert(const std::string& in, const Format& format, const std::vector<std::string>& extra, const std::string& out,
            EngineSegmentReport* report = nullptr)
{
    std::vector<std::string> args = {"velmora", "-y", "-i", in};
    args.insert(args.end(), format.args.begin(), format.args.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(out);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EngineLog log(false);
    EngineRunHooks hooks;
    hooks.log = &log;
    hooks.segment = report;
    const int rc = ffmpeg_run(int(args.size()), argv.data(), hooks);
    EXPECT_EQ(rc, 0) << log.engine_text();
    return rc;
}

// Segment runs over the pieces cut at kCuts, joined as a segmented row joins
// them: the first `pieces` of them (all: a whole row).
StitchSpec piecesOf(const testsupport::TempDir& dir, const Format& format, size_t pieces)
{
    StitchSpec spec;
    spec.output = dir.file(std::string("joined") + format.extension);
    spec.format = format.muxer;
    if (std::string(format.muxer) == "mp4" && format.args.front() == "-bitexact")
        spec.muxerOptions = {{"fflags", "+bitexact"}};
    const size_t count = std::size(kCuts) - 1;
    for (size_t i = 0; i < pieces; ++i) {
        const std::string in = dir.file("piece" + std::to_string(i) + ".vob");
        EXPECT_EQ(writeSourcePiece(in, piece(kCuts[i], kCuts[i + 1])), "");
        const std::string range = timeOf(kCuts[i]) + (i + 1 < count ? "," + timeOf(kCuts[i + 1]) : "");
        EngineSegmentReport report;
        const std::string out = dir.file("piece" + std::to_string(i) + format.extension);
        std::vector<std::string> segment = {"-segment", range};
        if (i > 0)
            segment.insert(segment.end(), {"-segment_from", timeOf(kCuts[i] - kPrimingFrames)});
        convert(in, format, segment, out, &report);
        EXPECT_TRUE(report.filled);
        spec.pieces.push_back({out, report.first_frame, report.first_audio_frame, report.own_audio_frame,
                               report.end_audio_frame});
        spec.frameRateNum = report.frame_rate_num;
        spec.frameRateDen = report.frame_rate_den;
        spec.audioFrameSamples = report.audio_frame_samples;
        spec.sampleRate = report.sample_rate;
    }
    return spec;
}

std::string oneRun(const testsupport::TempDir& dir, const Format& format)
{
    SourcePiece whole = piece(0, kFrames);
    whole.audioFrom = kSourceAc3Frame;
    const std::string in = dir.file("whole.vob");
    EXPECT_EQ(writeSourcePiece(in, whole), "");
    const std::string out = dir.file(std::string("one") + format.extension);
    convert(in, format, {}, out);
    return out;
}

class JoinedPieces : public testing::TestWithParam<Format> {};

TEST_P(JoinedPieces, GiveTheOneRunFilesPicturesAndSoundWithSeamlessTone)
{
    const Format& format = GetParam();
    testsupport::TempDir dir;
    const DecodedFile one = decodeFile(oneRun(dir, format), codeOf);
    StitchSpec spec = piecesOf(dir, format, std::size(kCuts) - 1);
    const StitchResult result = stitchPieces(spec);
    ASSERT_EQ(result.error, "");
    const DecodedFile joined = decodeFile(spec.output, codeOf);
    ASSERT_TRUE(one.opened && joined.opened);

    EXPECT_EQ(joined.codes, one.codes);
    ASSERT_EQ(joined.times.size(), one.times.size());
    for (size_t i = 0; i < one.times.size(); ++i)
        EXPECT_NEAR(joined.times[i], one.times[i], 1e-6) << "picture " << i;

    EXPECT_EQ(joined.samples.size(), one.samples.size());
    EXPECT_NEAR(joined.audioStart, one.audioStart, 0.0011);
    const int rate = one.sampleRate;
    const double level = rms(one.samples, size_t(rate), size_t(rate));
    for (int cut : {kCuts[1], kCuts[2]}) {
        // Coding noise moves a tone's phase by a few hundredths of a sample;
        // a resampler out of phase or a sample lost would move it more.
        const size_t seam = size_t(sourceSeconds(cut) * rate);
        for (size_t from = seam - 4096; from <= seam + 4096; from += 1024)
            EXPECT_NEAR(toneShiftSamples(one.samples, joined.samples, from, 2048, kToneHz, rate), 0, 0.25)
                << "at " << double(from) / rate << " s";
        for (size_t from = seam - size_t(rate) / 10; from < seam + size_t(rate) / 10; from += 256)
            EXPECT_NEAR(rms(joined.samples, from, 512), level, 0.05 * level) << "at " << double(from) / rate << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryContainer, JoinedPieces, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

TEST(JoinedPiecesCut, AtTheSizeLimitTheFileEndsPlayableJustPastIt)
{
    const Format& format = kFormats[0];
    testsupport::TempDir dir;
    StitchSpec spec = piecesOf(dir, format, 2);
    spec.sizeLimit = 150 * 1024;
    const StitchResult result = stitchPieces(spec);
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.cutAtSizeLimit);
    const auto size = std::filesystem::file_size(spec.output);
    EXPECT_GT(size, uintmax_t(spec.sizeLimit));
    EXPECT_LT(size, uintmax_t(spec.sizeLimit) + 64 * 1024);
    const DecodedFile joined = decodeFile(spec.output, codeOf);
    ASSERT_FALSE(joined.codes.empty());
    EXPECT_EQ(joined.codes.front(), 0);
    EXPECT_NEAR(result.seconds, joined.videoDuration() + sourceSeconds(1), 0.05);
}

TEST(JoinedPiecesCut, APieceThatIsMissingOrOfOtherStreamsIsNamed)
{
    testsupport::TempDir dir;
    StitchSpec spec = piecesOf(dir, kFormats[3], 2);
    StitchSpec missing = spec;
    missing.pieces[1].path = dir.file("gone.m4a");
    EXPECT_EQ(stitchPieces(missing).error, "piece 2: a piece cannot be opened: " + dir.file("gone.m4a"));

    StitchSpec other = spec;
    other.pieces[1].path = piecesOf(dir, kFormats[5], 1).pieces[0].path;
    EXPECT_EQ(stitchPieces(other).error, "piece 2: its streams differ from the first piece's");
}

} // namespace
