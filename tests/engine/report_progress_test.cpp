// Progress reports as the host sees them: one final callback for a short run
// with "L" after the quality, the audio-only status line, and the summary
// line of the byte counters on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "engine/ffmpeg.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

// Four parallel vectors, one entry per callback: index i in each describes the same report, and
// back() is the last report of the run. Each text is stored as a string of its own, so the tests
// can read it after the run.
struct Seen {
    std::vector<std::string> texts;
    std::vector<int64_t> frames;
    std::vector<double> times;
    std::vector<int64_t> sizes;
};

// The cast is unchecked, so progress_user must point to a Seen, as runWatched arranges.
void record(const ProgressReport* r, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    seen->texts.push_back(r->status_text);
    seen->frames.push_back(r->frame_count);
    seen->times.push_back(r->encoded_time);
    seen->sizes.push_back(r->output_size);
}

// Reports are appended and seen is not cleared first, so each test passes a fresh one to keep its
// counts exact.
EngineRun runWatched(const std::vector<std::string>& args, Seen& seen)
{
    return runEngine(args, {.progress = record, .progress_user = &seen});
}

// EXPECT is used because a failed ASSERT returns without a value, which a function that returns a
// string can't do. A failed write is recorded and the test goes on with the path.
std::string fiveFrames(const TempDir& dir)
{
    MediaFixture f;
    f.frames = 5;
    const std::string in = dir.file("in.mpg");
    EXPECT_EQ(writeMediaFixture(in, f), "");
    return in;
}

// A run shorter than half a second (the first periodic report of a process
// only starts the clock) gets exactly one callback: the final one.
TEST(Progress, ShortRunGetsOneFinalReport)
{
    TempDir dir;
    const std::string in = fiveFrames(dir);
    Seen seen;
    const std::string out = dir.file("out.mp4");
    EngineRun run = runWatched({"-i", in, "-f", "mp4", "-vcodec", "mpeg4", "-acodec", "aac", out},
                               seen);
    ASSERT_EQ(run.result, 0) << run.errors;
    // Must hold before the [0] accesses below; an empty vector would be read out of bounds.
    ASSERT_EQ(seen.texts.size(), 1u);
    // regex_match covers the whole text, so extra fields would fail. The frame number is padded to
    // five columns, hence four spaces before the 5.
    EXPECT_TRUE(std::regex_match(seen.texts[0], std::regex("frame=    5 q=[0-9]+\\.[0-9] Lsize= +[0-9]+kB "
                                                           "time=0\\.[0-9] bitrate= *[0-9.]+kbits/s")))
        << seen.texts[0];
    EXPECT_EQ(seen.frames[0], 5);
    // Five pictures at 25 per second last 0.2 s.
    EXPECT_NEAR(seen.times[0], 0.2, 0.05);
    // The report counts whole kB, rounded down: a file of 10700 bytes is reported as 10.
    EXPECT_EQ(seen.sizes[0], int64_t(std::filesystem::file_size(out) / 1024));
    // The summary stands among other log lines, so this searches for it. The overhead may be
    // negative.
    EXPECT_TRUE(std::regex_search(run.errors, std::regex("\nvideo:[0-9]+kB audio:[0-9]+kB global headers:[0-9]+kB "
                                                         "muxing overhead -?[0-9]+\\.[0-9]{6}%\n")))
        << run.errors;
}

// Read at its own pace (-re), 1.2 s of input: the first periodic report
// only starts the clock, then one comes every 0.5 s, then the final one.
TEST(Progress, PeriodicReportsEveryHalfSecondThenTheFinal)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 30;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    Seen seen;
    EngineRun run = runWatched({"-re", "-i", dir.file("in.mpg"), "-vcodec", "mpeg4", "-acodec", "aac",
                                dir.file("out.mp4")},
                               seen);
    ASSERT_EQ(run.result, 0) << run.errors;
    // At least one periodic report and the final one. In 1.2 s there is room for two periodic
    // reports, so the limit of four below leaves one to spare.
    ASSERT_GE(seen.texts.size(), 2u);
    EXPECT_LE(seen.texts.size(), 4u);
    // Checks all but the last entry: a periodic report has no "L" and an earlier time than the
    // final one.
    for (size_t i = 0; i + 1 < seen.texts.size(); ++i) {
        EXPECT_EQ(seen.texts[i].find(" L"), std::string::npos) << seen.texts[i];
        EXPECT_LT(seen.times[i], seen.times.back());
    }
    EXPECT_NE(seen.texts.back().find(" Lsize="), std::string::npos) << seen.texts.back();
    EXPECT_EQ(seen.frames.back(), 30);
}

TEST(Progress, PsnrFieldsWithPsnrOption)
{
    TempDir dir;
    const std::string in = fiveFrames(dir);
    Seen seen;
    EngineRun run = runWatched({"-i", in, "-psnr", "-vcodec", "mpeg4", "-an", dir.file("out.mp4")},
                               seen);
    ASSERT_EQ(run.result, 0) << run.errors;
    ASSERT_FALSE(seen.texts.empty());
    // With PSNR on, the "L" stands before "PSNR=" and no longer before "size=".
    EXPECT_TRUE(std::regex_search(seen.texts.back(), std::regex("^frame=    5 q=[0-9.]+ LPSNR=Y:[0-9]{2}\\.[0-9]{2} "
                                                                "U:[0-9]{2}\\.[0-9]{2} V:[0-9]{2}\\.[0-9]{2} "
                                                                "\\*:[0-9]{2}\\.[0-9]{2} size=")))
        << seen.texts.back();
}

// -vstats: one line per written frame in vstats_HHMMSS.log in the working folder.
TEST(Progress, VideoStatisticsLines)
{
    TempDir dir;
    const std::string in = fiveFrames(dir);
    const auto previous = std::filesystem::current_path();
    // Both the media names and the log are relative here, so the whole process changes folder. It
    // changes back before the first ASSERT, whose early return would otherwise leave later tests
    // in this folder.
    std::filesystem::current_path(dir.path());
    EngineRun run = runEngine({"-i", "in.mpg", "-vstats", "-vcodec", "mpeg4", "-an", "out.mp4"});
    std::filesystem::current_path(previous);
    ASSERT_EQ(run.result, 0) << run.errors;
    std::string text;
    // The name depends on the time of day, so it is found by its pattern. Without a match the text
    // stays empty and the count below is 0.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (std::regex_match(entry.path().filename().string(), std::regex("vstats_[0-9]{6}\\.log")))
            text = testsupport::readFile(entry.path());
    const std::regex line("frame= +[0-9]+ q= [0-9.]+ f_size= +[0-9]+ s_size= +[0-9]+kB time= [0-9]+\\.[0-9]{3} "
                          "br= +[0-9.]+kbits/s avg_br= +[0-9.]+kbits/s type= [IPB]\n");
    int lines = 0;
    // Counts only lines in the full format; a malformed line is skipped and makes the total fall
    // short of 5.
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        ++lines;
    EXPECT_EQ(lines, 5) << text;
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(text.rfind("frame=     1 q=", 0), 0u) << text;
}

TEST(Progress, AudioOnlyRunReportsSizeAndNoFrames)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 10;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    Seen seen;
    EngineRun run = runWatched({"-i", dir.file("in.mpg"), "-vn", "-acodec", "mp3", "-ab", "64", dir.file("a.mp3")},
                               seen);
    ASSERT_EQ(run.result, 0) << run.errors;
    ASSERT_FALSE(seen.texts.empty());
    // Without video the line starts at "size=", with no frame or quality field before it.
    EXPECT_EQ(seen.texts.back().rfind("size=", 0), 0u) << seen.texts.back();
    EXPECT_EQ(seen.frames.back(), 0);
    EXPECT_NEAR(seen.times.back(), 0.4, 0.06);
}

} // namespace
