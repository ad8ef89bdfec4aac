// The argument vectors the runner hands the engine, slot by slot, through a
// fake engine that records them.
#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "platform/program_dir.h"
#include "platform/text.h"
#include "profiles/profiles.h"
#include "runner_test_profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

namespace {

// The fake engine is a plain function with no parameter for a test's own data, so what it received
// is kept here. Each run replaces the vector of the run before.
std::vector<std::string> recordedArgs;
bool recordedNullAfterLast = false;

int recordingEngine(int argc, char** argv, const EngineRunHooks&)
{
    // Copies the texts, so they can still be read after the runner and its parameter list are
    // gone.
    recordedArgs.assign(argv, argv + argc);
    // Like the argv of main, the array must have a null in the slot after the last argument.
    recordedNullAfterLast = argv[argc] == nullptr;
    return 0;
}

const char* const kOut = "/out/Disc_Title_1.mp4";

// What the runner passes for `profile`; "IN" stands for the placeholder path.
std::vector<std::string> argsFor(const ProfileRecord& profile, int threads = 1)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = recordingEngine});
    runner.outputPath = kOut;
    runner.threads = threads;
    // Without this, a run that never reached the engine would pass with the arguments of an
    // earlier one.
    recordedArgs.clear();
    runner.EncodeItem(profile);
    EXPECT_TRUE(recordedNullAfterLast);
    // The count includes the program name in slot 0, just as argc does.
    EXPECT_EQ(runner.params().count(), static_cast<int>(recordedArgs.size()));
    // The path depends on where the test program lies; replacing it keeps the expected vectors the
    // same on every machine.
    std::string placeholder = GetProgramDir() + "input.avs";
    for (std::string& a : recordedArgs)
        if (a == placeholder)
            a = "IN";
    return recordedArgs;
}

using Vector = std::vector<std::string>;

TEST(EngineRunnerArgs, VideoExampleGivesTwentyEightSlots)
{
    Vector expected{"velmora", "-i", "IN", "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", "mpeg4",
                    "-b", "768", "-r", "29.97", "-fixaspect", "-s", "320x240", "-acodec", "aac", "-ab", "64",
                    "-ac", "2", "-ar", "44100", "-vol", "256", kOut};
    ASSERT_EQ(expected.size(), 28u);
    EXPECT_EQ(argsFor(videoProfile()), expected);
    // The placeholder is a real file beside the program, and it is still there after the run.
    EXPECT_EQ(testsupport::readFile(GetProgramDir() + "input.avs"), "welcome\n");
}

// Any thread count but 1 goes just before the output name, so one thread
// keeps the vectors above slot by slot.
TEST(EngineRunnerArgs, AThreadCountOtherThanOneComesBeforeTheOutputName)
{
    for (const ProfileRecord& profile : {videoProfile(), audioProfile()}) {
        Vector single = argsFor(profile);
        Vector threaded = argsFor(profile, 6);
        // The last slot is the output name, so inserting before it turns the 28 slots of the video
        // example into 30, with the name still at the end.
        single.insert(single.end() - 1, {"-threads", "6"});
        EXPECT_EQ(threaded, single);
    }
}

// Threads absent or 0 is the processors the program may run on (fewer than
// the machine's under taskset or in a container), at most 16.
TEST(EngineRunnerArgs, ThreadCountOfTheSetting)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The limit of 16 applies only to the automatic count: 32 usable processors give 16, while an
    // explicit 24 below stays 24.
    const int usable = std::min(CPU_COUNT(&set), 16);
    EXPECT_EQ(engineThreadCount(std::nullopt), usable);
    EXPECT_EQ(engineThreadCount(0), usable);
    EXPECT_EQ(engineThreadCount(1), 1);
    EXPECT_EQ(engineThreadCount(24), 24);
}

TEST(EngineRunnerArgs, AudioProfileWithTags)
{
    // The tags stand between the input and "-vn". The rate is written per channel: this profile
    // holds 192, which two channels turn into 96, and the mono case in the table below shows it
    // whole.
    Vector expected{"velmora", "-i", "IN", "-title", "A Title", "-author", "An Author", "-comment", "A Comment",
                    "-copyright", "(c) 2026", "-album", "An Album", "-year", "2026", "-genre", "Rock", "-vn", "-acodec",
                    "mp3", "-ab", "96", "-ac", "2", "-ar", "48000", "-vol", "256", kOut};
    EXPECT_EQ(argsFor(audioProfile()), expected);
}

// A chapter row's file is track K of its PGC's N chapters; it takes the row's
// name and the disc's as title and album where the profile has none.
TEST(EngineRunnerArgs, AChapterOfAnAudioProfileIsANumberedTrack)
{
    ProfileRecord named = audioProfile();
    ProfileRecord unnamed = audioProfile();
    // An empty first character makes the text empty, which is what lets the row's and the disc's
    // names step in.
    unnamed.info_title[0] = unnamed.info_album[0] = 0;
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = recordingEngine});
    runner.outputPath = kOut;
    // Track 2 of 3, then the disc's name for the album and the row's name for the title.
    runner.track = TrackTag{2, 3, "CONCERT", "CONCERT_0000_chp01"};
    // Cuts out the slots from "-title" up to, but not including, "-vn". If no title was written,
    // the first search ends at end(), the comparison is false and the result is empty.
    auto tagsOf = [&](const ProfileRecord& p) {
        runner.EncodeItem(p);
        auto from = std::find(recordedArgs.begin(), recordedArgs.end(), "-title");
        auto to = std::find(recordedArgs.begin(), recordedArgs.end(), "-vn");
        return from < to ? Vector(from, to) : Vector{};
    };
    // The profile's own title and album win over the names in the track tag; only the track number
    // is added, after the genre.
    EXPECT_EQ(tagsOf(named), (Vector{"-title", "A Title", "-author", "An Author", "-comment", "A Comment", "-copyright",
                                     "(c) 2026", "-album", "An Album", "-year", "2026", "-genre", "Rock", "-track",
                                     "2/3"}));
    EXPECT_EQ(tagsOf(unnamed), (Vector{"-title", "CONCERT_0000_chp01", "-author", "An Author", "-comment", "A Comment",
                                       "-copyright", "(c) 2026", "-album", "CONCERT", "-year", "2026", "-genre", "Rock",
                                       "-track", "2/3"}));
    // Without tags the profile writes none, a track number neither.
    unnamed.info_flag = 0;
    EXPECT_EQ(tagsOf(unnamed), Vector{});
}

// One changed profile and the whole vector it must give. The profile is a function, so it is built
// when the test runs and not while the table is initialised.
struct EdgeCase {
    const char* name;
    std::function<ProfileRecord()> profile;
    Vector expected;
};

const EdgeCase kEdgeCases[] = {
    {"EmptyVideoCodecIsLeftOut",
     [] {
         ProfileRecord p = videoProfile();
         // The option goes together with its value; a "-vcodec" left alone would take "-b" as its
         // value.
         p.vcodec[0] = 0;
         p.keepaspect = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-bitexact", "-bufsize", "4096", "-f", "mp4", "-b", "768", "-r", "29.97",
      "-s", "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256", kOut}},
    {"WmvInCapitalsIsAVideoProfileInMp4",
     [] {
         ProfileRecord p = videoProfile();
         // The type is compared without regard to case, and it does not choose the container: "-f"
         // stays mp4.
         copyText(p.type, "WMV");
         copyText(p.vcodec, "h264");
         p.keepaspect = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", "h264", "-b", "768", "-r",
      "29.97", "-s", "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256", kOut}},
    {"H264ProfileLevelAndDeinterlacingFollowTheCodec",
     [] {
         ProfileRecord p = videoProfile();
         copyText(p.vcodec, "H264");
         // Profile and level are written as numbers: Main becomes 77 and 3.1 becomes 31. The codec
         // name is matched in any case but passed on as it was typed.
         copyText(p.vprofile, "Main");
         copyText(p.vlevel, "3.1");
         copyText(p.deinterlace, "off");
         return p;
     },
     {"velmora", "-i", "IN", "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", "H264", "-vprofile", "77",
      "-vlevel", "31", "-nodeinterlace", "-b", "768", "-r", "29.97", "-fixaspect", "-s", "320x240", "-acodec",
      "aac", "-ab", "64", "-ac", "2", "-ar", "44100", "-vol", "256", kOut}},
    {"Mpeg4TakesNoH264ProfileAndOnDeinterlacesEveryPicture",
     [] {
         ProfileRecord p = videoProfile();
         // Both H.264 settings are filled in, yet neither reaches the vector because the codec is
         // mpeg4. Deinterlacing does not depend on the codec, and "ON" is accepted in capitals.
         copyText(p.vprofile, "baseline");
         copyText(p.vlevel, "1b");
         copyText(p.deinterlace, "ON");
         return p;
     },
     {"velmora", "-i", "IN", "-bitexact", "-bufsize", "4096", "-f", "mp4", "-vcodec", "mpeg4", "-deinterlace", "-b",
      "768", "-r", "29.97", "-fixaspect", "-s", "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar",
      "44100", "-vol", "256", kOut}},
    {"EmptyTitleTagIsLeftOut",
     [] {
         ProfileRecord p = audioProfile();
         p.info_title[0] = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-author", "An Author", "-comment", "A Comment", "-copyright", "(c) 2026",
      "-album", "An Album", "-year", "2026", "-genre", "Rock", "-vn", "-acodec", "mp3", "-ab", "96", "-ac", "2", "-ar",
      "48000", "-vol", "256", kOut}},
    {"AacInCapitalsGetsTheMp4ContainerMonoRateWhole",
     [] {
         ProfileRecord p = audioProfile();
         copyText(p.type, "m4a");
         // Only AAC brings a "-f mp4" into an audio vector; the mp3 cases have no "-f" at all.
         copyText(p.acodec, "AAC");
         copyText(p.abitrate, "96");
         // Position 0 means one channel, so the rate of 96 is not halved.
         p.achannelIndex = 0;
         p.info_flag = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-vn", "-acodec", "AAC", "-f", "mp4", "-ab", "96", "-ac", "1", "-ar", "48000",
      "-vol", "256", kOut}},
    {"OddStereoRateTruncatesUnknownTypeIsAudio",
     [] {
         ProfileRecord p = audioProfile();
         copyText(p.type, "ogg");
         // Leading blanks are skipped and reading stops after the digits, giving 101; half of that
         // for stereo is 50.5, cut to 50.
         copyText(p.abitrate, "  101 kbps");
         p.info_flag = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-vn", "-acodec", "mp3", "-ab", "50", "-ac", "2", "-ar", "48000", "-vol", "256",
      kOut}},
    {"EmptyAudioRateIsZero",
     [] {
         ProfileRecord p = audioProfile();
         // Unlike an empty codec or tag, an empty rate keeps its option and is written as 0.
         p.abitrate[0] = 0;
         p.info_flag = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-vn", "-acodec", "mp3", "-ab", "0", "-ac", "2", "-ar", "48000", "-vol", "256",
      kOut}},
    {"ChannelPositionBelowZeroCountsAsMono",
     [] {
         ProfileRecord p = audioProfile();
         // Mono here also means that the rate stays whole, 192 and not 96.
         p.achannelIndex = -1;
         p.info_flag = 0;
         return p;
     },
     {"velmora", "-i", "IN", "-vn", "-acodec", "mp3", "-ab", "192", "-ac", "1", "-ar", "48000", "-vol", "256",
      kOut}},
};

// Makes a failure print the case name and not the bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EngineRunnerEdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(EngineRunnerEdgeCases, SlotBySlot)
{
    EXPECT_EQ(argsFor(GetParam().profile()), GetParam().expected);
}

// Names each test after its case, so the names must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Profiles, EngineRunnerEdgeCases, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST(EngineRunnerArgs, SecondItemKeepsNothingOfTheFirst)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = recordingEngine});
    runner.outputPath = "/out/first.mp4";
    runner.EncodeItem(videoProfile());
    // A copy is needed, because the second run overwrites recordedArgs.
    Vector first = recordedArgs;

    ProfileRecord audio = audioProfile();
    audio.info_flag = 0;
    runner.outputPath = "/out/second.mp3";
    runner.EncodeItem(audio);
    // The audio vector without tags has 15 slots, fewer than the video one, so leftovers of the
    // first run would show as extra slots. It also has to hold before the first and last elements
    // are read.
    ASSERT_EQ(recordedArgs.size(), 15u);
    EXPECT_EQ(recordedArgs[0], first[0]);
    EXPECT_EQ(recordedArgs.back(), "/out/second.mp3");
    // One text from each part the second vector has no use for: a video switch, the video codec
    // option and the old output name.
    for (const char* old : {"-bitexact", "-vcodec", "/out/first.mp4"})
        EXPECT_EQ(std::count(recordedArgs.begin(), recordedArgs.end(), old), 0) << old;
}

TEST(EngineRunnerArgs, LongTextsAreStoredWhole)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = recordingEngine});
    // 609 characters in all, to show that a long path is not cut to a fixed length.
    runner.outputPath = "/out/" + std::string(600, 'x') + ".mp4";
    runner.EncodeItem(videoProfile());
    EXPECT_EQ(recordedArgs.back(), runner.outputPath);
}

TEST(ParamListTest, HoldsNinetyNineTextsAndANull)
{
    ParamList list;
    int added = 0;
    // add reports a full list by returning false, which ends the loop.
    while (list.add("-y"))
        ++added;
    // The program name already takes slot 0, so 98 further texts make 99 and slot 99 is left for
    // the null.
    EXPECT_EQ(added, 98);
    EXPECT_EQ(list.count(), 99);
    char** argv = list.argv();
    EXPECT_STREQ(argv[0], "velmora");
    EXPECT_STREQ(argv[98], "-y");
    EXPECT_EQ(argv[99], nullptr);
    list.clear();
    // Clearing keeps the program name and moves the null up to slot 1, so the list can be filled
    // again at once.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.argv()[1], nullptr);
}

} // namespace

// Every shipped profile's whole vector, one profile per block, against the
// expected text kept in golden/: a change of any option shows as one diff.
TEST(EngineRunnerArgs, EveryShippedProfileMatchesItsGoldenVector)
{
    ProfileTable shipped{};
    // Has to stop the test, since a table that failed to load would only give a confusing
    // difference from the golden text.
    ASSERT_TRUE(loadProfiles(shipped, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
    std::string text;
    for (int i = 0; i < shipped.count; ++i) {
        text += std::string("[") + shipped.records[i].name + "]\n";
        // argsFor uses one thread and writes "IN" for the input path, so the text depends neither
        // on the processors nor on the folder of the test program.
        for (const std::string& arg : argsFor(shipped.records[i]))
            text += arg + "\n";
    }
    // The whole text is compared at once, so order counts as well: adding, removing or moving a
    // shipped profile also requires a new golden file.
    EXPECT_EQ(text, testsupport::readFile(std::string(VELMORA_SOURCE_DIR) +
                                          "/tests/conversion/golden/shipped_profile_args.txt"));
}
