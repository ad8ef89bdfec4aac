// Output files written beside their final names: where a stopped run's
// file goes without replacing anything, and which leftovers a job clears
// away (only those whose writer is gone).
#include "conversion/output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(StoppedOutput, KeepsTheCutFileWithoutReplacingAnything)
{
    struct Case {
        const char* what;
        std::vector<std::string> before; // files there first, "name@" a link to nothing
        std::string kept;
    } cases[] = {
        {"nothing at the final name", {}, "Film.mp4"},
        {"an older file", {"Film.mp4"}, "Film (stopped).mp4"},
        {"an older stopped one too", {"Film.mp4", "Film (stopped).mp4"}, "Film (stopped 2).mp4"},
        {"a gap in the numbers", {"Film.mp4", "Film (stopped).mp4", "Film (stopped 3).mp4"}, "Film (stopped 2).mp4"},
        {"a dangling link", {"Film.mp4@"}, "Film (stopped).mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        for (const std::string& name : c.before) {
            if (name.back() == '@')
                fs::create_symlink(dir.file("gone"), dir.file(name.substr(0, name.size() - 1)));
            else
                writeFile(dir.file(name), "older " + name);
        }
        std::string reason;
        std::optional<PendingOutput> pending = PendingOutput::create(dir.file("Film.mp4"), reason);
        ASSERT_TRUE(pending) << reason;
        writeFile(pending->path(), "cut");
        EXPECT_EQ(pending->commitStopped(reason), dir.file(c.kept)) << reason;
        pending.reset();
        EXPECT_EQ(readFile(dir.file(c.kept)), "cut");
        for (const std::string& name : c.before) {
            if (name.back() != '@') {
                EXPECT_EQ(readFile(dir.file(name)), "older " + name);
            }
        }
        std::set<std::string> expected(c.before.begin(), c.before.end());
        std::set<std::string> names;
        for (std::string name : expected)
            names.insert(name.back() == '@' ? name.substr(0, name.size() - 1) : name);
        names.insert(c.kept);
        EXPECT_EQ(namesIn(dir.path()), names); // nothing else: no new file left behind
    }
}

TEST(StoppedOutput, ANameTooLongForTheFolderIsCutAtACharacter)
{
    EXPECT_EQ(stoppedNameFor("/out/Film.mp4", 1, 255), "/out/Film (stopped).mp4");
    EXPECT_EQ(stoppedNameFor("/out/Film.mp4", 12, 255), "/out/Film (stopped 12).mp4");
    // 4 of 18 bytes are left for the base: "Fil\xC3\xA9" would split the é.
    EXPECT_EQ(stoppedNameFor("/out/Fil\xC3\xA9 long.mp4", 1, 18), "/out/Fil (stopped).mp4");
    EXPECT_EQ(stoppedNameFor("/out/Film", 2, 255), "/out/Film (stopped 2)");
}

// A job clears away the new files of runs that are gone, and only those: a
// file still locked by its writer, and anything not named as ours, stays.
TEST(StaleOutputs, OnlyFilesOfRunsThatAreGoneAreRemoved)
{
    testsupport::TempDir dir;
    const std::set<std::string> dead = {".velmora-Ab12Cd.mp4", ".velmora-xyzXYZ", ".velmora-000000.m4a"};
    const std::set<std::string> kept = {"Film.mp4", ".velmora-short.mp4", ".velmora-Ab12Cd~", "velmora-Ab12Cd.mp4",
                                        ".velmora-lInked.mp4", ".velmora-folder.mp4", ".velmora-locked.mp3"};
    for (const std::string& name : dead)
        writeFile(dir.file(name), "left by a killed run");
    for (const char* name : {"Film.mp4", ".velmora-short.mp4", ".velmora-Ab12Cd~", "velmora-Ab12Cd.mp4",
                                    ".velmora-locked.mp3"})
        writeFile(dir.file(name), "not ours to remove");
    fs::create_symlink(dir.file("Film.mp4"), dir.file(".velmora-lInked.mp4"));
    fs::create_directory(dir.file(".velmora-folder.mp4"));
    // A writer that still lives holds its lock (any other open of the file
    // competes for it, in this process too).
    int writer = open(dir.file(".velmora-locked.mp3").c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    std::string reason;
    std::optional<PendingOutput> live = PendingOutput::create(dir.file("Live.mp4"), reason);
    ASSERT_TRUE(live) << reason;

    EXPECT_EQ(removeStaleOutputs(dir.path().string()), 3);
    std::set<std::string> expected = kept;
    expected.insert(fs::path(live->path()).filename().string());
    EXPECT_EQ(namesIn(dir.path()), expected);
    close(writer);
    EXPECT_EQ(removeStaleOutputs(dir.path().string()), 1); // the writer has gone now
    EXPECT_TRUE(fs::exists(live->path()));
}
