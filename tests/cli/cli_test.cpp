// velmora-cli as a user runs it: exit codes, the listing, a conversion, Stop.
#include "cli_run.h"
#include "dvd/title_model.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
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

// The switches a user or a script reaches for: what each exits with and
// says, on which stream.
TEST(Cli, SwitchesAnswerOnTheRightStreamWithTheRightExitCode)
{
    const std::string disc = kDiscs + "ntsc_multi/VIDEO_TS";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err; // each the start of one of its lines
    };
    const Case cases[] = {
        {{"--version"}, 0, "velmora-cli 1.0.0", ""},
        {{"--help"}, 0, "usage: velmora-cli COMMAND [OPTIONS]", ""},
        {{"list", "--help"}, 0, "usage: velmora-cli list [--json] DVD", ""},
        {{"profiles", "-h"}, 0, "usage: velmora-cli profiles [--json]", ""},
        {{"convert", "--help"}, 0, "usage: velmora-cli convert DVD [OPTIONS]", ""},
        {{"profiles"}, 0, " 0  Zune MPEG-4 320x240", ""},
        {{"convert", disc, "--frobnicate"}, 2, "", "velmora-cli: unknown option '--frobnicate'"},
        {{"convert", disc, "--output"}, 2, "", "velmora-cli: option '--output' needs a value"},
        {{"convert", disc, "--progress=xml"}, 2, "", "velmora-cli: bad --progress value 'xml'"},
        {{"convert", disc, "--title=0:9"}, 2, "", "velmora-cli: no title 0:9 on this disc"},
        {{"list", disc, disc}, 2, "", "velmora-cli: more than one disc given"},
        {{"convert", disc, "--output=", "--chapter=0:2:3"}, 3, "", "Please choose an output folder."},
    };
    for (const Case& c : cases) {
        Outcome o = runCli(c.args);
        std::string what = c.args.back();
        EXPECT_EQ(o.exitCode, c.exitCode) << what << "\n" << o.err;
        EXPECT_NE(("\n" + o.out).find("\n" + c.out), std::string::npos) << what << "\n" << o.out;
        EXPECT_NE(("\n" + o.err).find("\n" + c.err), std::string::npos) << what << "\n" << o.err;
        if (c.out.empty()) {
            EXPECT_EQ(o.out, "") << what;
        }
    }
}

namespace {

QJsonObject parsedObject(const std::string& line)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << line;
    EXPECT_TRUE(doc.isObject()) << line;
    return doc.object();
}

} // namespace

TEST(Cli, ProfilesAreListedWithTheirSettingsAsJson)
{
    Outcome o = runCli({"profiles", "--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    QJsonArray profiles = parsedObject(o.out)["profiles"].toArray();
    ASSERT_EQ(profiles.size(), 18);
    QJsonObject first = profiles[0].toObject();
    EXPECT_EQ(first["index"].toInt(), 0);
    EXPECT_EQ(first["name"].toString(), "Zune MPEG-4 320x240");
    EXPECT_EQ(first["vcodec"].toString(), "mpeg4");
    EXPECT_EQ(first["keepaspect"].toInt(), 1);
    for (const QJsonValue& p : profiles) {
        QJsonObject profile = p.toObject();
        bool audio = !profile.contains("vcodec");
        EXPECT_EQ(profile.contains("info_flag"), audio) << profile["name"].toString().toStdString();
        EXPECT_TRUE(profile.contains("samplerate"));
    }
}

// Progress names the file being written (or, with the rows side by side,
// how many are), and every file made whole ends with its own line at 100 %:
// as text on standard error, or as one JSON object a line on standard output.
TEST(Cli, ProgressNamesTheFileAndEachWholeFileEndsAtAHundredPercent)
{
    testsupport::TempDir out;
    const std::vector<std::string> job{"convert",   kDiscs + "ntsc_multi/VIDEO_TS",
                                       "--output",  out.path().string(),
                                       "--profile", "mp3 128 KBIT/S",
                                       "--chapter", "0:2:3",
                                       "--chapter", "0:1:1",
                                       "--threads", "2"};
    Outcome text = runCli(job);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.err.find(" of 2 done "), std::string::npos) << text.err;
    std::string label = discVolumeLabel(kDiscs + "ntsc_multi/VIDEO_TS/");
    EXPECT_NE(text.err.find("[1/2] " + label + "_0001_chp00.mp3 100%  00:00:"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("[2/2] " + label + "_0002_chp02.mp3 100%  00:00:"), std::string::npos) << text.err;
    EXPECT_EQ(text.out, "");

    std::vector<std::string> asJson = job;
    asJson.push_back("--progress=json");
    Outcome json = runCli(asJson);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::map<std::string, int> lastPercent;
    size_t lines = 0;
    for (size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
        QJsonObject report = parsedObject(json.out.substr(at, end - at));
        for (const char* key : {"file", "row", "rows", "percent", "encoded", "elapsed", "left"})
            EXPECT_TRUE(report.contains(key)) << key;
        EXPECT_EQ(report["rows"].toInt(), 2);
        lastPercent[report["file"].toString().toStdString()] = report["percent"].toInt();
    }
    EXPECT_GE(lines, 2u);
    EXPECT_EQ(lastPercent, (std::map<std::string, int>{{out.file(label + "_0001_chp00.mp3"), 100},
                                                        {out.file(label + "_0002_chp02.mp3"), 100}}));
}

// --no-overwrite leaves a file that is there alone and says so; the other
// rows convert.
TEST(Cli, NoOverwriteSkipsTheRowsWhoseFilesExistAndListsThem)
{
    testsupport::TempDir out;
    std::string label = discVolumeLabel(kDiscs + "ntsc_multi/VIDEO_TS/");
    std::string kept = out.file(label + "_0002_chp02.mp3");
    testsupport::writeFile(kept, "mine");
    std::vector<std::string> job{"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.path().string(),
                                 "--profile", "mp3 128 KBIT/S", "--chapter", "0:2:3", "--chapter", "0:1:1",
                                 "--no-overwrite"};
    Outcome o = runCli(job);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("Skipping 1 file that already exists:\n  " + kept + "\n"), std::string::npos) << o.err;
    EXPECT_EQ(testsupport::readFile(kept), "mine");
    EXPECT_GT(std::filesystem::file_size(out.file(label + "_0001_chp00.mp3")), 1000u);

    o = runCli(job); // now both are there
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("Every file is there already: nothing to convert."), std::string::npos) << o.err;
    EXPECT_EQ(testsupport::readFile(kept), "mine");
}
