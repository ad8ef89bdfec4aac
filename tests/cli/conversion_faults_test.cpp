// velmora-cli on the faults a user meets: every shipped profile makes a file
// of its own kind, an output replaces the old file only when whole, and a
// job that cannot convert says why and exits with 3.
#include "cli_run.h"
#include "dvd/title_model.h"
#include "platform/volume.h"
#include "platform/text.h"
#include "profiles/profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// The tests here convert this disc, or a copy of it. The path has no trailing slash, so the calls
// to discVolumeLabel add one.
const std::string kDisc = kDiscs + "ntsc_multi/VIDEO_TS";
// Passed to --chapter. The same numbers return in the output name as "_0002_chp02": the title
// number stays 2, while the chapter counts from one here and from zero in the name, so 3 becomes
// 02. Thirty frames at 29.97 per second last about 1.001 seconds.
const char* const kOneSecond = "0:2:3"; // the 30-frame chapter

// What a file holds, as a player would find it.
struct Probe {
    // In stream order, so comparing the whole vector checks the number and the order of streams as
    // well as their kinds.
    std::vector<std::string> kinds; // per stream: "video" (pictures too), "audio", ...
    // Empty when the file has no stream of that kind; with several of a kind, the last one wins.
    std::string videoCodec, audioCodec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    std::map<std::string, std::string> tags;
    double seconds = 0;
};

// A file that FFmpeg cannot open gives an empty Probe, so the caller's comparison of kinds or
// codecs fails and no separate error is needed.
Probe probe(const std::string& path)
{
    Probe p;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return p;
    // Reads some packets to fill in codec parameters that the container's header may leave out;
    // the loop below depends on them.
    avformat_find_stream_info(ic, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        p.kinds.push_back(av_get_media_type_string(par->codec_type));
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            p.videoCodec = avcodec_get_name(par->codec_id);
            p.width = par->width;
            p.height = par->height;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.audioCodec = avcodec_get_name(par->codec_id);
            p.sampleRate = par->sample_rate;
            p.channels = par->ch_layout.nb_channels;
        }
    }
    // Null starts the search at the first tag. Handing the last entry back makes av_dict_get
    // resume after it, and it returns null at the end.
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(ic->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        p.tags[tag->key] = tag->value;
    // FFmpeg counts the duration in microseconds, so 1001000 becomes 1.001. An unknown duration is
    // a negative value and is reported as 0.
    p.seconds = ic->duration > 0 ? ic->duration / 1e6 : 0;
    avformat_close_input(&ic);
    return p;
}

// Bare names, without going into subfolders. Hidden files count too, so a leftover ".velmora-"
// file shows up in the size checks. The order is unspecified: sort before comparing several names.
// The folder must exist, or the iterator throws.
std::vector<std::string> filesUnder(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// The codec name expected in a file made with an audio profile. Only "wma" profiles are taken at
// their acodec; for the other types the type decides, "mp3" giving mp3 and the rest aac.
std::string audioCodecOf(const ProfileRecord& p)
{
    if (equalsNoCase(p.type, "wma"))
        return p.acodec;
    return equalsNoCase(p.type, "mp3") ? "mp3" : "aac";
}

// A copy of the command line in a folder of its own, with its own
// profiles.xml (one profile, "Broken", made from `profile`).
class ProgramCopy {
public:
    // The new folder holds the program alone. Call useProfile before a run that needs a profile.
    ProgramCopy() { fs::copy_file(kCli, program()); }
    std::string program() const { return dir_.file("velmora-cli"); }
    // A file of the program's folder.
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Writes the whole file anew, so one copy can serve case after case without anything left from
    // the previous profile.
    void useProfile(const std::string& profile) const
    {
        testsupport::writeFile(dir_.file("profiles.xml"),
                               "<?xml version=\"1.0\"?>\n<Velmora><ZUNE>" + profile + "</ZUNE></Velmora>\n");
    }

private:
    testsupport::TempDir dir_;
};

// A profile that converts as it stands. The cases change an attribute or two through with(), so a
// refusal can be put down to that change.
const std::string kVideoProfile =
    R"x(<profile name="Broken" type="mp4" ext=".mp4" vcodec="mpeg4" vbitrate="768" size="320x240" framerate="29.97" )x"
    R"x(aspect="4:3" keepaspect="1" acodec="aac" abitrate="128" achannel="2 (Stereo)" samplerate="44100" volume="256"/>)x";
const std::string kAudioProfile =
    R"x(<profile name="Broken" type="mp3" ext=".mp3" acodec="mp3" abitrate="128" achannel="2 (Stereo)" )x"
    R"x(samplerate="44100" volume="256" info_flag="0"/>)x";

// `profile` with attribute `name` set to `value`.
std::string with(std::string profile, const std::string& name, const std::string& value)
{
    // The leading space and the `="` make this match a whole attribute name: looking for "aspect"
    // must not stop inside "keepaspect".
    size_t found = profile.find(" " + name + "=\"");
    // An attribute the profile lacks, such as vprofile or deinterlace, is added just before the
    // closing "/>".
    if (found == std::string::npos)
        return profile.insert(profile.rfind("/>"), " " + name + "=\"" + value + "\"");
    // The 3 covers the space, the equals sign and the opening quote. For "size", `at` is found +
    // 7, the first character of 320x240, and the replacement runs up to the closing quote. An
    // empty value leaves the attribute in place with nothing in it.
    size_t at = found + name.size() + 3;
    profile.replace(at, profile.find('"', at) - at, value);
    return profile;
}

// Starts velmora-cli with `args`, its output thrown away.
pid_t startCli(std::vector<std::string> args)
{
    // The parent returns at once with the run still going, so that the caller can send it signals.
    // The caller must also collect it with exitCodeOf.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execCli(args);
    }
    return pid;
}

// The first new file a run writes in `dir` (other than `known`) once it
// holds something; empty when none shows within ten seconds.
std::string newFileIn(const fs::path& dir, const std::string& known = {})
{
    // 2000 rounds of 5 ms make the ten seconds.
    for (int i = 0; i < 2000; ++i) {
        // The name must begin with ".velmora-", so finished outputs are passed over. `known` is
        // compared as a full path, the form this function returns. The size check waits until the
        // run has really begun to write.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".velmora-", 0) == 0 && e.path() != known && e.file_size() > 0)
                return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}


} // namespace

TEST(CliProfiles, EveryShippedProfileMakesAFileOfItsOwnKind)
{
    // The test loads the table itself and takes its expectations from it, passing each record's
    // index as --profile.
    ProfileTable shipped{};
    ASSERT_TRUE(loadProfiles(shipped, std::string(VELMORA_BINARY_DIR) + "/bin/profiles.xml"));
    // Without a fixed count, an empty or shortened table would let the loop pass with little or
    // nothing checked.
    ASSERT_EQ(shipped.count, 18);
    for (int i = 0; i < shipped.count; ++i) {
        const ProfileRecord& p = shipped.records[i];
        SCOPED_TRACE(p.name);
        testsupport::TempDir out;
        Outcome o = runCli({"convert", kDisc, "--output", out.path().string(), "--profile", std::to_string(i),
                            "--chapter", kOneSecond});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        std::vector<std::string> files = filesUnder(out.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files[0]).extension(), p.ext);
        Probe got = probe(out.file(files[0]));
        // The tolerance leaves room for audio codecs, which work in whole frames and may pad the
        // ends.
        EXPECT_NEAR(got.seconds, 1.0, 0.3);
        EXPECT_EQ(got.audioCodec, isAudioType(p.type) ? audioCodecOf(p) : "aac");
        EXPECT_EQ(got.sampleRate, std::stoi(p.samplerate));
        // The index counts from zero: 0 stands for one channel, 1 for two.
        EXPECT_EQ(got.channels, p.achannelIndex + 1);
        if (isAudioType(p.type)) {
            EXPECT_EQ(got.kinds, std::vector<std::string>{"audio"});
            // Must come before the lookups below, because operator[] on a map adds a missing key
            // and would make count return 1.
            EXPECT_EQ(got.tags.count("title"), p.info_flag ? 1u : 0u);
            if (p.info_flag) {
                EXPECT_EQ(got.tags["title"], p.info_title);
                EXPECT_EQ(got.tags["artist"], p.info_author);
                EXPECT_EQ(got.tags["comment"], p.info_comment);
            }
            EXPECT_EQ(got.tags.count("copyright"), 0u); // every shipped copyright is empty
        } else {
            EXPECT_EQ(got.kinds, (std::vector<std::string>{"video", "audio"}));
            EXPECT_EQ(got.videoCodec, p.vcodec);
            EXPECT_EQ(std::to_string(got.width) + "x" + std::to_string(got.height), p.size);
        }
    }
    // A relative path, so this looks in the test's working directory and not in an output folder.
    EXPECT_FALSE(fs::exists("29.97")); // no frame rate taken for an output name
}

// What is at the output name before the run, and what is there after.
struct NameCase {
    const char* what;
    // Plain function pointers, so the lambdas in the table cannot capture and get the path as an
    // argument. They return void, which ASSERT_EQ in the FIFO case requires.
    void (*before)(const std::string& output);
    int samplerate; // 12345 makes the engine fail the run
    int exitCode;
    void (*after)(const std::string& output, const Outcome& o);
};

const NameCase kNameCases[] = {
    {"a finished run replaces an old file", [](const std::string& f) { testsupport::writeFile(f, "old"); }, 44100, 0,
     [](const std::string& f, const Outcome&) { EXPECT_EQ(probe(f).kinds, std::vector<std::string>{"audio"}); }},
    {"a failed run leaves the old file as it was", [](const std::string& f) { testsupport::writeFile(f, "old"); },
     12345, 3,
     [](const std::string& f, const Outcome& o) {
         EXPECT_EQ(testsupport::readFile(f), "old");
         EXPECT_NE(o.err.find(f + ": Error while opening codec"), std::string::npos) << o.err;
     }},
    {"a link at the name is replaced and its target kept",
     [](const std::string& f) {
         testsupport::writeFile(f + ".target", "keep");
         fs::create_symlink(f + ".target", f);
     },
     44100, 0,
     [](const std::string& f, const Outcome&) {
         // is_symlink looks at the name itself without following it. The target's text then shows
         // that nothing was written through the link.
         EXPECT_FALSE(fs::is_symlink(f));
         EXPECT_EQ(testsupport::readFile(f + ".target"), "keep");
     }},
    {"a FIFO at the name is not written", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, 44100,
     3,
     [](const std::string& f, const Outcome& o) {
         EXPECT_TRUE(fs::is_fifo(f));
         EXPECT_NE(o.err.find(f + ": is taken by something that is not a file"), std::string::npos) << o.err;
     }},
    {"a folder at the name is not replaced", [](const std::string& f) { fs::create_directory(f); }, 44100, 3,
     [](const std::string& f, const Outcome&) { EXPECT_TRUE(fs::is_directory(f)); }},
};

TEST(CliOutputs, AnOutputReplacesWhatHeldItsNameOnlyWhenWholeAndOnlyAFile)
{
    ProgramCopy copy;
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.what);
        // Built afresh from kAudioProfile in each round, so the rate of 12345 does not carry over
        // into the next case.
        copy.useProfile(with(kAudioProfile, "samplerate", std::to_string(c.samplerate)));
        testsupport::TempDir out;
        // The name the run will choose by itself, worked out beforehand so that `before` can
        // occupy it.
        std::string output = out.file(discVolumeLabel(kDisc + "/") + "_0002_chp02.mp3");
        c.before(output);
        Outcome o = runCli({"convert", kDisc, "--output", out.path().string(), "--chapter", kOneSecond}, nullptr,
                           nullptr, copy.program());
        // EXPECT and not ASSERT: after a wrong exit code, the state of the name and the leftovers
        // are still checked.
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        c.after(output, o);
        for (const std::string& file : filesUnder(out.path()))
            EXPECT_EQ(file.find(".velmora-"), std::string::npos) << file; // no new file left behind
    }
}

// A profile or a place the job cannot convert with: what it says, and what
// it exits with. Nothing is written then.
struct RefusedCase {
    const char* what;
    std::string profile;
    std::string output; // relative to the test's folder
    std::string configDir; // relative to the test's folder
    int exitCode;
    // When empty, --chapter and --title are both left out of the command line.
    std::vector<std::string> rows; // none: every row
    // A part of the error output. Some entries start in the middle of a message, because what
    // comes before depends on the temporary folder or the disc label.
    std::string says;
};

TEST(CliRefusals, AJobThatCannotConvertSaysWhyAndExitsWithThree)
{
    // Each folder name has 100 characters, within the usual limit of 255 for one name. Together
    // with the slashes they make 302, over the 259 allowed even before the temporary folder's own
    // path is added.
    const std::string longName = std::string(100, 'd') + "/" + std::string(100, 'd') + "/" + std::string(100, 'd');
    const std::vector<std::string> oneSecond{"--chapter", kOneSecond};
    // The last row is the counterpart to the refusals: an empty bit rate converts, exits with 0
    // and leaves one file.
    const RefusedCase cases[] = {
        {"unknown type", with(with(kVideoProfile, "type", "ogg"), "ext", ".ogg"), "out", "config", 3, {},
         "The profile \"Broken\" has the unknown type \"ogg\", so there is nothing to convert."},
        {"odd size", with(kVideoProfile, "size", "321x240"), "out", "config", 3, oneSecond,
         "The profile \"Broken\" cannot be converted with: size \"321x240\" is not a multiple of 2."},
        {"zero size", with(kVideoProfile, "size", "0x0"), "out", "config", 3, oneSecond,
         "size \"0x0\" is not a frame size."},
        {"unknown video codec", with(kVideoProfile, "vcodec", "divx5"), "out", "config", 3, oneSecond,
         "video codec \"divx5\" is unknown."},
        {"absurd frame rate", with(kVideoProfile, "framerate", "1000"), "out", "config", 3, oneSecond,
         "frame rate \"1000\" is not between 1 and 120."},
        {"unknown type, a title named", with(with(kVideoProfile, "type", "ogg"), "ext", ".ogg"), "out", "config", 3,
         {"--title", "0:0"}, "The profile \"Broken\" has the unknown type \"ogg\", so there is nothing to convert."},
        {"unknown audio codec", with(kAudioProfile, "acodec", "vorbis9"), "out", "config", 3, oneSecond,
         "audio codec \"vorbis9\" is unknown."},
        {"unknown H.264 profile", with(with(kVideoProfile, "vcodec", "h264"), "vprofile", "extended"), "out", "config",
         3, oneSecond, "H.264 profile \"extended\" is not auto, baseline, main or high."},
        {"unknown H.264 level", with(with(kVideoProfile, "vcodec", "h264"), "vlevel", "3.7"), "out", "config", 3, oneSecond,
         "H.264 level \"3.7\" is not an H.264 level."},
        {"unknown deinterlacing rule", with(kVideoProfile, "deinterlace", "sometimes"), "out", "config", 3, oneSecond,
         "deinterlace \"sometimes\" is not auto, on or off."},
        {"audio codec of another kind of file", with(kAudioProfile, "acodec", "aac"), "out", "config", 3, oneSecond,
         "audio codec \"aac\" does not go into mp3 files."},
        {"the engine refuses a value", with(kVideoProfile, "samplerate", "12345"), "out", "config", 3, oneSecond,
         "_0002_chp02.mp4: Error while opening codec for output stream"},
        {"output folder longer than its field", kVideoProfile, longName, "config", 3, oneSecond,
         "The output folder is longer than 259 characters."},
        {"output folder under a file", kVideoProfile, "file/out", "config", 3, oneSecond,
         "The output folder cannot be created: "},
        {"description cannot be written", kVideoProfile, "out", "file", 3, oneSecond,
         "_0002_chp02.mp4: the DVD description cannot be written in "},
        {"an empty video bit rate is left out", with(kVideoProfile, "vbitrate", ""), "out", "config", 0, oneSecond,
         "Finished encoding all files!"},
    };
    ProgramCopy copy;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        copy.useProfile(c.profile);
        testsupport::TempDir place;
        // Two cases rely on this regular file: "file/out" cannot be created beneath it, and as the
        // configuration folder it cannot hold anything.
        testsupport::writeFile(place.file("file"), "a file, not a folder");
        // The final 1 replaces the value set by the previous case.
        setenv("VELMORA_CONFIG_DIR", place.file(c.configDir).c_str(), 1);
        // No --profile is given; the copy's profiles.xml holds just one.
        std::vector<std::string> args{"convert", kDisc, "--output", place.file(c.output)};
        args.insert(args.end(), c.rows.begin(), c.rows.end());
        Outcome o = runCli(args, nullptr, nullptr, copy.program());
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // A refused job may never have created its output folder, and iterating over a missing
        // folder throws. A missing folder counts as zero files.
        size_t written = fs::is_directory(place.file(c.output)) ? filesUnder(place.file(c.output)).size() : 0;
        EXPECT_EQ(written, c.exitCode == 0 ? 1u : 0u);
    }
}

// The program's own files are read only when they are files: a FIFO in
// the place of one reads as a missing file (an alarm ends a program that
// waits on it instead).
TEST(CliOwnFiles, AFifoInThePlaceOfTheProgramsFilesReadsAsMissing)
{
    struct Case {
        const char* what;
        const char* fifo; // in the program folder, or under "config/"
        // The expected codes show which files a run can do without: settings.ini and input.avs may
        // be missing, while profiles.xml ends the run with 2 and the key store with 3.
        int exitCode;
        std::string says;
    } cases[] = {
        {"profiles", "profiles.xml", 2, "Configuration file had been destroied, please reinstall!"},
        {"settings", "settings.ini", 0, "Finished encoding all files!"},
        {"placeholder input", "input.avs", 0, "Finished encoding all files!"},
        {"key store", "config/registry.ini", 3, "the DVD description cannot be written in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy copy;
        copy.useProfile(kAudioProfile);
        // Placed inside the program's folder so that "config/registry.ini" resolves through
        // copy.file like the other names.
        fs::create_directory(copy.file("config"));
        setenv("VELMORA_CONFIG_DIR", copy.file("config").c_str(), 1);
        std::string fifo = copy.file(c.fifo);
        // mkfifo fails on a name that exists, as profiles.xml does after useProfile. Removing a
        // name that is not there does no harm.
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        testsupport::TempDir out;
        // Opening a FIFO for reading blocks until a writer comes, and none does here. The
        // 30-second alarm turns such a wait into one failed case where it would otherwise stall
        // the suite.
        Outcome o = runCli({"convert", kDisc, "--output", out.path().string(), "--chapter", kOneSecond}, nullptr,
                           [] { alarm(30); }, copy.program());
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(filesUnder(out.path()).size(), c.exitCode == 0 ? 1u : 0u);
    }
}

// A run killed outright leaves its new file behind; the next job into that
// folder removes it. The file of a run that still lives (here: held still
// with SIGSTOP) stays, and that run ends whole.
TEST(CliOutputs, AKilledRunsLeftoverGoesAtTheNextJobAndALiveRunsFileStays)
{
    testsupport::TempDir out;
    // A whole title in high quality on one thread, to keep the run busy long enough for the
    // signals below to reach it midway.
    const std::vector<std::string> slowTitle = {"convert", kDisc, "--output", out.path().string(), "--profile",
                                                "Tablet H.264 640x360 (high quality)", "--title", "0:0",
                                                "--threads", "1"};
    const std::vector<std::string> quickChapter = {"convert", kDisc, "--output", out.path().string(), "--profile",
                                                   "mp3 128 KBIT/S", "--chapter", kOneSecond};
    pid_t killed = startCli(slowTitle);
    std::string leftover = newFileIn(out.path());
    // SIGKILL cannot be caught, so the run gets no chance to remove its file.
    kill(killed, SIGKILL);
    // 137 shows that the signal ended the run; a run that had already finished would give its own
    // exit code.
    EXPECT_EQ(exitCodeOf(killed), 128 + SIGKILL);
    // Asserted only after the run was killed and collected, so an early return leaves no process
    // behind.
    ASSERT_FALSE(leftover.empty());
    ASSERT_TRUE(fs::exists(leftover));

    pid_t held = startCli(slowTitle);
    // The old leftover is excluded because it may still be there when this run starts. Either this
    // run or the quick one below may be the one that removes it.
    std::string live = newFileIn(out.path(), leftover);
    // A stopped process still exists but makes no progress, so its file stays unfinished while the
    // quick job runs in the same folder.
    kill(held, SIGSTOP);
    Outcome next = runCli(quickChapter);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(fs::exists(leftover));
    // EXPECT here and above, because an early return would leave the held run stopped and
    // uncollected.
    EXPECT_TRUE(!live.empty() && fs::exists(live)) << live;
    kill(held, SIGCONT);
    EXPECT_EQ(exitCodeOf(held), 0);
    std::vector<std::string> files = filesUnder(out.path());
    // Directory order is unspecified. The comparison also shows that no ".velmora-" file remains;
    // the whole title's name has no "_chp" part.
    std::sort(files.begin(), files.end());
    const std::string label = discVolumeLabel(kDisc + "/");
    EXPECT_EQ(files, (std::vector<std::string>{label + "_0000.mp4", label + "_0002_chp02.mp3"}));
}

// A disc named in bytes that are not UTF-8 (here a folder named in Latin-1
// on a medium without a label) is named once, as UTF-8: the output file,
// the listing (the window's rows) and the JSON listing all say "Café".
TEST(CliNames, ALabelThatIsNotUtf8IsReadAsLatin1ForFilesAndListings)
{
    testsupport::TempDir place;
    if (!mediumLabel(place.path().string()).empty())
        GTEST_SKIP() << "the temporary folder's medium has a label of its own, which names the disc";
    const fs::path disc = place.path() / "Caf\xE9" / "VIDEO_TS";
    // Only the parent is made here; the recursive copy creates VIDEO_TS itself but not the folders
    // above it.
    fs::create_directories(disc.parent_path());
    fs::copy(kDisc, disc, fs::copy_options::recursive);
    // C3 A9 is the UTF-8 form of the Latin-1 byte E9. The underscore ends the hex escape; a hex
    // digit in its place would be read as part of it.
    const std::string name = "Caf\xC3\xA9_0002_chp02";

    Outcome text = runCli({"list", disc.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find(name + ".mp4"), std::string::npos) << text.out;
    Outcome json = runCli({"list", "--json", disc.string()});
    EXPECT_NE(json.out.find("\"" + name + ".mp4\""), std::string::npos) << json.out;
    // The backslash is doubled, so this looks for the six-character JSON escape: the listing must
    // hold the letter as UTF-8 bytes.
    EXPECT_EQ(json.out.find("\\u00e9"), std::string::npos) << json.out;

    Outcome o = runCli({"convert", disc.string(), "--output", place.file("out"), "--profile", "mp3 128 KBIT/S",
                        "--chapter", kOneSecond});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(filesUnder(place.file("out")), std::vector<std::string>{name + ".mp3"});
}

// Without profiles.xml there are no output names to list and nothing to
// convert with: each command says so and exits with 2.
TEST(CliProfiles, WithoutProfilesEveryCommandSaysSoAndExitsWithTwo)
{
    testsupport::TempDir dir;
    // A bare copy of the program, without ProgramCopy::useProfile, so no profiles.xml lies beside
    // it.
    fs::copy_file(kCli, dir.file("velmora-cli"));
    // The first element spells out its type because the braced list takes its element type from
    // it; the other two convert to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", kDisc}, {"profiles"}, {"convert", kDisc, "--output", dir.file("out")}}) {
        Outcome o = runCli(args, nullptr, nullptr, dir.file("velmora-cli"));
        EXPECT_EQ(o.exitCode, 2) << args[0];
        EXPECT_NE(o.err.find("No profile is loaded, so "), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // The refusal must come before the output folder is created.
    EXPECT_FALSE(fs::exists(dir.file("out")));
}
