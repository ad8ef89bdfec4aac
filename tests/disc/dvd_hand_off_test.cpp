/*
 * Writes the description of one DVD conversion and its placeholder file, then reads both back and
 * compares them. The DvdParams tests go through the registry store, either subkey by subkey as raw
 * text or through readDvdDescription, which also refuses a description this process did not write
 * last. The InputPlaceholder tests cover the small text file whose name and first line together
 * tell which lane it belongs to. The last part runs lanes side by side and checks that a second
 * process gets the hand-off lock only after each lane held here is released.
 */
#include "disc/dvd_hand_off.h"

#include "platform/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <iterator>
#include <vector>

using testsupport::TempDir;

namespace {

// Gives each test a config folder of its own, so a description left by one test cannot be read by
// the next.
class DvdParams : public ::testing::Test {
protected:
    void SetUp() override { setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1); }

    // The two fallback texts differ so that a failed comparison shows whether the whole key or
    // just the one subkey is absent.
    std::string value(const char* subkey)
    {
        std::optional<RegistryKey> key = RegistryKey::open("Software\\Quorin Software\\DVDPARAM");
        return key ? key->subkeyDefault(subkey).value_or("<missing>") : "<no key>";
    }

    // Every subkey's text, in the order written.
    void expectValues(const std::vector<std::string>& expected)
    {
        // The first eight follow the argument order of WriteDvdParams. The ninth, audioripflag,
        // has no argument in these calls and is expected to be 0.
        const char* names[] = {"path", "ifo", "pgc", "subtitle", "audio", "start", "end", "framerate", "audioripflag"};
        ASSERT_EQ(expected.size(), std::size(names));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(value(names[i]), expected[i]) << names[i];
    }

    TempDir config;
};

TEST_F(DvdParams, WritesTheNineSubkeysOfAWholePgc)
{
    WriteDvdParams("/media/disc/VIDEO_TS/", 1, 2, 0, 1, 0.0, 5400.5, 3);
    expectValues({"/media/disc/VIDEO_TS/", "1", "2", "0", "1", "0.0000000", "5400.5000000", "3", "0"});
}

TEST_F(DvdParams, SecondItemReplacesTheFirst)
{
    // Times are stored with seven decimals, so 5.0050000001 comes back as 5.0050000 below.
    WriteDvdParams("/a/", 3, 4, 2, 1, 12.25, 99.125, 4);
    EXPECT_EQ(value("subtitle"), "2");
    WriteDvdParams("/b/", 0, 1, 0, 0, 2.002, 5.0050000001, 0);
    expectValues({"/b/", "0", "1", "0", "0", "2.0020000", "5.0050000", "0", "0"});
}

// The DVD input reads a point whatever the user's locale says.
TEST_F(DvdParams, TimesKeepThePointInACommaLocale)
{
    // setlocale returns null for a locale that is not installed, so the loop stops at the first
    // name that works and the test is skipped if none does.
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if ((comma = std::setlocale(LC_NUMERIC, name)))
            break;
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    WriteDvdParams("/a/", 0, 0, 0, 0, 1.5, 3.25, 0);
    // The locale belongs to the whole process; left in place, it would carry over into the tests
    // that run after this one.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(value("start"), "1.5000000") << comma;
    EXPECT_EQ(value("end"), "3.2500000");
}

TEST(DvdFrameRatePosition, MapsProfileRatesOntoTheDvdList)
{
    // The rate is matched as text, not as a number: "30.0" gives 4 but "30" gives 0. Position 0 is
    // also the answer for unlisted, empty and null rates.
    const struct {
        const char* rate;
        int position;
    } cases[] = {{"29.97", 3}, {"23.976", 0}, {"14.985", 0}, {"auto", 0}, {"24.0", 1},
                 {"25.0", 2},  {"30.0", 4},   {"30", 0},     {"", 0},     {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(dvdFrameRatePosition(c.rate), c.position) << (c.rate ? c.rate : "null");
}

TEST(InputPlaceholder, HoldsExactlyTheWelcomeLine)
{
    TempDir dir;
    std::string path = dir.file("input.avs");
    // The old text is longer than the new one, so a write that failed to cut the file would leave
    // a visible tail.
    testsupport::writeFile(path, "something much longer than the placeholder\n");
    WriteInputPlaceholder(path);
    EXPECT_EQ(testsupport::readFile(path), "welcome\n");
    EXPECT_EQ(inputPlaceholderPath(), testsupport::testProgramDir() + "input.avs");
}

TEST(InputPlaceholder, UnwritableFolderWritesNothing)
{
    TempDir dir;
    WriteInputPlaceholder(dir.file("no/such/folder/input.avs"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

} // namespace

namespace {

TEST_F(DvdParams, WhatTheJobWritesTheInputReadsBack)
{
    WriteDvdParams("/media/disc/VIDEO_TS/", 1, 2, 3, 1, 2.002, 5400.5, 4);
    std::string reason;
    std::optional<DvdDescription> d = readDvdDescription(reason);
    ASSERT_TRUE(d) << reason;
    EXPECT_EQ(d->path, "/media/disc/VIDEO_TS/");
    EXPECT_EQ((std::vector<int>{d->titleSet, d->pgc, d->subtitle, d->audio, d->frameRate, d->audioRip}),
              (std::vector<int>{1, 2, 3, 1, 4, 0}));
    EXPECT_DOUBLE_EQ(d->start, 2.002);
    EXPECT_DOUBLE_EQ(d->end, 5400.5);
}

// A folder may be named anything: every byte of the path comes back, and
// a plain path is stored as it is.
TEST_F(DvdParams, AnyPathComesBackByteForByte)
{
    // Line breaks would split a line-based store, and blanks at the ends could be trimmed. The
    // percent paths catch a careless escape: "/media/%41/" must not come back as "/media/A/".
    const char* paths[] = {"/media/a\nb/VIDEO_TS/", "/media/cr\r/tab\t/", "/media/100%/VIDEO_TS/", "/media/%41/",
                           " /media/blank at both ends ", "/media/\x7f\x01\xff/"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(WriteDvdParams(path, 0, 0, 0, 0, 0, 1, 0));
        std::string reason;
        std::optional<DvdDescription> d = readDvdDescription(reason);
        ASSERT_TRUE(d) << reason;
        EXPECT_EQ(d->path, path);
    }
    // Reads the raw subkey, because a round trip alone would also pass if plain paths were stored
    // escaped.
    WriteDvdParams("/media/disc/VIDEO_TS/", 0, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(RegistryKey::open(kDvdParamKey)->subkeyDefault("path"), "/media/disc/VIDEO_TS/");
}

// Only the description this process wrote last is read: not one another
// run wrote since, nor the previous one left in a store this run could not
// write.
TEST_F(DvdParams, ADescriptionThatIsNotThisRunsIsRefused)
{
    struct Case {
        const char* what;
        void (*afterOwnWrite)(const std::string& config);
        bool written;
    } cases[] = {
        {"another process wrote after this one",
         [](const std::string&) {
             // A fork gives the write another process id. The child leaves through _exit so that
             // it does not go on running the parent's tests or cleanup, and waitpid makes sure its
             // write lands before the read.
             if (pid_t child = fork(); child == 0) {
                 WriteDvdParams("/other/", 0, 0, 0, 0, 0, 1, 0);
                 _exit(0);
             } else {
                 waitpid(child, nullptr, 0);
             }
         },
         true},
        {"the store could not take this run's description",
         [](const std::string& config) {
             // A directory under that name cannot be opened as a file, so the write fails and
             // "/first/" stays in the store. It also blocks later writes in this config folder, so
             // this case has to come last.
             std::filesystem::create_directory(config + "/registry.ini.tmp"); // the store's write goes through it
             EXPECT_FALSE(WriteDvdParams("/this/", 0, 0, 0, 0, 0, 2, 0));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(WriteDvdParams("/first/", 0, 0, 0, 0, 0, 1, 0));
        c.afterOwnWrite(config.path().string());
        std::string reason;
        EXPECT_FALSE(readDvdDescription(reason));
        EXPECT_EQ(reason, "the DVD description is not this run's");
    }
}

TEST(InputPlaceholder, IsWrittenOnlyWhenItDiffersAndNeverSeenHalfWritten)
{
    TempDir dir;
    std::string path = dir.file("input.avs");
    struct stat before {}, after {};
    // The empty entry must come first, while no file exists: stat then fails and leaves the inode
    // at 0, which differs from that of the new file.
    for (const char* old : {"", "stale\n", "welcome\n"}) {
        if (*old)
            testsupport::writeFile(path, old);
        stat(path.c_str(), &before);
        EXPECT_TRUE(WriteInputPlaceholder(path));
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(testsupport::readFile(path), "welcome\n");
        // The right text is left alone; another is replaced by a whole new file.
        EXPECT_EQ(after.st_ino == before.st_ino, std::string(old) == "welcome\n") << old;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // nothing left beside it
    EXPECT_FALSE(WriteInputPlaceholder(dir.file("no/such/folder/input.avs")));
}

TEST(InputPlaceholder, IsKnownByItsNameAndItsFirstLine)
{
    TempDir dir;
    // The line ending may vary or be absent, but the text must match in case. The file name may
    // not: "Input.AVS" is accepted.
    const std::pair<const char*, bool> cases[] = {
        {"welcome\n", true}, {"welcome\r\n", true}, {"welcome", true}, {"WELCOME\n", false}, {"welcome!\n", false}};
    for (auto [text, ours] : cases) {
        testsupport::writeFile(dir.file("Input.AVS"), text);
        EXPECT_EQ(isInputPlaceholder(dir.file("Input.AVS").c_str()), ours) << text;
    }
    // The right text under a wrong name is not enough.
    WriteInputPlaceholder(dir.file("other.avs"));
    EXPECT_FALSE(isInputPlaceholder(dir.file("other.avs").c_str()));
}

} // namespace

namespace {

// Runs side by side hand over through lanes of their own: a description
// written into one lane is read back there alone, and a lane's placeholder
// names its lane.
TEST_F(DvdParams, EachLaneReadsBackItsOwnDescription)
{
    // All three lanes are written before any is read, so a lane that overwrote another would show
    // up. The path, PGC and end time each carry the lane number.
    for (int lane : {0, 1, kDvdHandOffLanes - 1})
        ASSERT_TRUE(WriteDvdParams("/lane" + std::to_string(lane) + "/", 0, lane, 0, 0, 0, 1 + lane, 0, lane));
    for (int lane : {0, 1, kDvdHandOffLanes - 1}) {
        std::string reason;
        std::optional<DvdDescription> d = readDvdDescription(reason, lane);
        ASSERT_TRUE(d) << lane << ": " << reason;
        EXPECT_EQ(d->path, "/lane" + std::to_string(lane) + "/");
        EXPECT_EQ(d->pgc, lane);
    }
    expectValues({"/lane0/", "0", "0", "0", "0", "0.0000000", "1.0000000", "0", "0"}); // lane 0 is DVDPARAM itself
    std::string reason;
    EXPECT_FALSE(readDvdDescription(reason, 2)) << "a lane nobody wrote";
    EXPECT_FALSE(WriteDvdParams("/", 0, 0, 0, 0, 0, 1, 0, kDvdHandOffLanes));
}

TEST(InputPlaceholder, NamesItsLane)
{
    TempDir dir;
    // Each lane has one spelling: lane 0 is plain "input.avs", so "-0" is refused, as is the
    // leading zero in "-01". Lanes end at 15, and letter case is ignored.
    const std::pair<const char*, int> cases[] = {{"input.avs", 0},    {"input-1.avs", 1},   {"INPUT-15.AVS", 15},
                                                 {"input-16.avs", -1}, {"input-0.avs", -1}, {"input-01.avs", -1},
                                                 {"input-.avs", -1},   {"input2.avs", -1}};
    for (auto [name, lane] : cases) {
        WriteInputPlaceholder(dir.file(name));
        EXPECT_EQ(placeholderLane(dir.file(name).c_str()), lane) << name;
    }
    testsupport::writeFile(dir.file("input-4.avs"), "stale\n");
    EXPECT_EQ(placeholderLane(dir.file("input-4.avs").c_str()), -1);
    EXPECT_EQ(std::filesystem::path(inputPlaceholderPath(7)).filename(), "input-7.avs");
    EXPECT_EQ(std::filesystem::path(inputPlaceholderPath(7)).parent_path(),
              std::filesystem::path(inputPlaceholderPath()).parent_path());
}

// The lanes of one process hold the lock together: another process gets it
// only once the last of them has let go.
TEST_F(DvdParams, AnotherProcessWaitsForEveryLaneToRelease)
{
    // A byte through go tells the child to try for the lock; a byte through took reports that it
    // has it.
    int go[2], took[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(took), 0);
    pid_t child = fork(); // before any lock is held, as a process of its own starts
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        if (read(go[0], &byte, 1) != 1)
            _exit(1);
        // Lane 0 is held by nobody in the parent, so a lock kept per lane would let the child
        // through at once.
        acquireDvdHandOff(0);
        _exit(write(took[1], &byte, 1) == 1 ? 0 : 1);
    }
    acquireDvdHandOff(1);
    acquireDvdHandOff(2);
    char byte = 1;
    // Sent only after both lanes are held; otherwise the child could take the lock first.
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    auto childTookIt = [&](int waitMs) {
        pollfd p{took[0], POLLIN, 0};
        return poll(&p, 1, waitMs) == 1;
    };
    releaseDvdHandOff(1);
    // With a bare counter, two lanes minus two releases would reach 0 and free the lock while lane
    // 2 still holds it.
    releaseDvdHandOff(1); // a lane that no longer holds it lets nothing go
    EXPECT_FALSE(childTookIt(300));
    releaseDvdHandOff(2);
    // The five seconds are an upper limit, since poll returns as soon as the byte arrives; the 300
    // ms above are waited out in full when the lock holds.
    EXPECT_TRUE(childTookIt(5000));
    waitpid(child, nullptr, 0);
    for (int fd : {go[0], go[1], took[0], took[1]})
        close(fd);
}

} // namespace
