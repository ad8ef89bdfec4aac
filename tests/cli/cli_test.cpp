// velmora-cli as a user runs it: exit codes, the listing, a conversion, Stop.
#include "cli_run.h"
#include "dvd/title_model.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(Cli, UsageErrorsAndDiscsThatDoNotOpenExitWithTwo)
{
    const std::vector<std::vector<std::string>> usage = {
        {}, {"frobnicate"}, {"list"}, {"convert"}, {"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--title", "0"},
        {"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--chapter", "0:0:9"},
        {"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--audio", "5"},
        {"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--profile", "no such profile"},
        {"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", "--title", "0:0"}};
    for (const auto& args : usage)
        EXPECT_EQ(runCli(args).exitCode, 2) << (args.empty() ? "" : args.back());
    Outcome bad = runCli({"list", kDiscs});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find(kDiscs + " is not a valid DVD video folder!"), std::string::npos) << bad.err;
}

TEST(Cli, JsonListingShowsEveryRowAsTheWindowWould)
{
    Outcome o = runCli({"list", "--json", kDiscs + "two_sets/VIDEO_TS"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::string& j = o.out;
    EXPECT_EQ(j.rfind("{\"titleSets\":[{\"titleSet\":0,\"pgcs\":[{\"titleSet\":0,\"pgc\":0,\"label\":\"Video[0000]\"", 0), 0u) << j;
    EXPECT_NE(j.find("{\"titleSet\":1,\"pgcs\":[{\"titleSet\":1,\"pgc\":0,\"label\":\"Video[0100]\""), std::string::npos);
    EXPECT_NE(j.find("\"pgc\":1,\"label\":\"Video[0101]\""), std::string::npos);
    EXPECT_NE(j.find("\"chapters\":[{\"chapter\":0,\"label\":\"Chapter[01]\",\"duration\":2.000,\"time\":\"00:00:02\""),
              std::string::npos) << j;
    EXPECT_NE(j.find("_0101_chp01.mp4\"}]}]}]}"), std::string::npos) << j; // first shipped profile is mp4
    EXPECT_NE(j.find("\"audio\":[\""), std::string::npos);
    EXPECT_NE(j.find("\"subtitles\":[]"), std::string::npos);
}

// The whole listing of every generated disc, as text and as JSON, against
// the expected text kept in golden/ ("{label}" stands for the volume label,
// which is the medium's and so the machine's).
TEST(Cli, ListingOfEveryGeneratedDiscMatchesItsGoldenText)
{
    const std::string golden = std::string(VELMORA_SOURCE_DIR) + "/tests/cli/golden/list_";
    for (const char* disc : {"no_audio", "ntsc_multi", "one_chapter", "pal_wide_subs", "two_sets"}) {
        std::string folder = kDiscs + disc + "/VIDEO_TS";
        std::string label = discVolumeLabel(folder + "/");
        for (const char* kind : {"txt", "json"}) {
            std::vector<std::string> args{"list", folder};
            if (std::strcmp(kind, "json") == 0)
                args.insert(args.begin() + 1, "--json");
            Outcome o = runCli(args);
            ASSERT_EQ(o.exitCode, 0) << o.err;
            std::string expected = testsupport::readFile(golden + disc + "." + kind);
            for (size_t at; (at = expected.find("{label}")) != std::string::npos;)
                expected.replace(at, 7, label);
            EXPECT_EQ(o.out, expected) << disc << " " << kind;
        }
    }
}

// Names that come from the disc need not be UTF-8 nor printable; the
// listing stays valid JSON (such a byte is written as the character of the
// same number), and the text listing shows a control byte as "?".
TEST(Cli, ListingOfNamesThatAreNotUtf8OrPrintable)
{
    testsupport::TempDir copy;
    std::filesystem::copy(kDiscs + "ntsc_multi", copy.path(), std::filesystem::copy_options::recursive);
    for (const char* ifo : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string file = (copy.path() / "VIDEO_TS" / ifo).string();
        std::string bytes = testsupport::readFile(file);
        ASSERT_EQ(bytes.substr(0x206, 2), "en");
        bytes[0x206] = '\xE9'; // the first audio stream's language
        testsupport::writeFile(file, bytes);
    }
    Outcome o = runCli({"list", "--json", (copy.path() / "VIDEO_TS").string()});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("\"audio\":[\"\\u00e9n AC-3 2ch\",\"French MPEG 2ch\"]"), std::string::npos) << o.out;

    for (const char* ifo : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string file = (copy.path() / "VIDEO_TS" / ifo).string();
        std::string bytes = testsupport::readFile(file);
        bytes[0x206] = '\x1b'; // an escape would start a terminal sequence
        testsupport::writeFile(file, bytes);
    }
    o = runCli({"list", (copy.path() / "VIDEO_TS").string()});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("Audio: ?n AC-3 2ch, French MPEG 2ch"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
}

TEST(Cli, ConvertsTheNamedChapterWithTheNamedProfile)
{
    testsupport::TempDir out;
    Outcome o = runCli({"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.path().string(), "--profile",
                        "mp3 128 KBIT/S", "--chapter", "0:1:2"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("Finished encoding all files!"), std::string::npos) << o.err;
    ASSERT_EQ(filesIn(out.path()), 1u);
    std::string name = std::filesystem::directory_iterator(out.path())->path().filename().string();
    EXPECT_EQ(name.substr(name.size() - 15), "_0001_chp01.mp3");
    EXPECT_GT(std::filesystem::file_size(out.path() / name), 1000u);
}

// "Just the film": --longest converts the longest program chain alone.
TEST(Cli, LongestConvertsOnlyTheLongestTitle)
{
    testsupport::TempDir out;
    Outcome o = runCli({"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.path().string(), "--profile",
                        "mp3 128 KBIT/S", "--longest", "--threads", "1"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    ASSERT_EQ(filesIn(out.path()), 1u);
    std::string name = std::filesystem::directory_iterator(out.path())->path().filename().string();
    EXPECT_EQ(name.substr(name.size() - 9), "_0000.mp3");
}

TEST(Cli, SigtermStopsAndKeepsTheCutFile)
{
    testsupport::TempDir out;
    // A slow profile on the single loop and a moment's wait after the first
    // progress line put the stop inside the first title, after it has written
    // output.
    Outcome o = runCli({"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.path().string(), "--profile",
                        "Tablet H.264 640x360 (high quality)", "--threads", "1"},
                       [](pid_t pid) {
                           usleep(400000);
                           kill(pid, SIGTERM);
                       });
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find("Stopping..."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("You have stopped encoding the files."), std::string::npos) << o.err;
    EXPECT_LT(filesIn(out.path()), 3u); // three titles, not all converted
    // The file the stop cut is in place (whole up to the stop) and named.
    size_t named = o.err.find(" is cut short at the stop.");
    ASSERT_NE(named, std::string::npos) << o.err;
    size_t from = o.err.rfind('\n', named) + 1;
    EXPECT_TRUE(std::filesystem::is_regular_file(o.err.substr(from, named - from))) << o.err;
}

// A SIGTERM that comes before the job is under way (here: pending at start)
// still stops it.
TEST(Cli, SigtermBeforeTheJobGetsGoingStopsIt)
{
    testsupport::TempDir out;
    Outcome o = runCli({"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.path().string()}, nullptr, [] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        raise(SIGTERM); // stays pending through exec
    });
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find("You have stopped encoding the files."), std::string::npos) << o.err;
    EXPECT_LT(filesIn(out.path()), 2u);
}

// Signals are handled from the program's start: Ctrl+C ends a command that
// waits on its disc (here a FIFO where the IFO should be) instead of going
// unheard. A reader that refuses such a disc outright ends it sooner.
TEST(Cli, CtrlCEndsACommandWaitingOnItsDisc)
{
    testsupport::TempDir copy;
    std::filesystem::copy(kDiscs + "one_chapter", copy.path(), std::filesystem::copy_options::recursive);
    std::string ifo = (copy.path() / "VIDEO_TS" / "VIDEO_TS.IFO").string();
    std::filesystem::remove(ifo);
    ASSERT_EQ(mkfifo(ifo.c_str(), 0600), 0);
    for (const char* command : {"list", "convert"}) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string disc = (copy.path() / "VIDEO_TS").string();
            execl(kCli.c_str(), kCli.c_str(), command, disc.c_str(), "--output", copy.file("out").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << command << " did not end on Ctrl+C";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_TRUE(WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 2) << command << " " << WEXITSTATUS(status);
    }
}
