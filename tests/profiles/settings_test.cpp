/*
 * Checks how program settings move between an ini file and memory, using real files in a temporary
 * folder. The tests write or omit the file, call loadSettings to fill the settings and the profile
 * table's current index, then call saveSettings and read the text back. The profile index lives in
 * the table rather than in the settings, so both objects go into each load and save. Each test
 * gets a fresh folder, settings and table from the fixture.
 */
#include "profiles/profiles.h"
#include "profiles/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <unistd.h>

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path is set here. No file exists until a test writes or saves one, which is
        // what the first-run and version-default tests rely on.
        settings.path = dir.file("settings.ini");
        table->count = 3;
    }
    TempDir dir;
    ProgramSettings settings;
    std::unique_ptr<ProfileTable> table = std::make_unique<ProfileTable>();
};

} // namespace

TEST_F(Settings, FirstRunTakesDefaultsAndTheSaveWritesThemInOrder)
{
    // A stale value shows that loading without a file resets the folder to empty instead of
    // leaving it alone.
    settings.outputFolder = "left over";
    loadSettings(settings, *table);
    EXPECT_EQ(table->currentProfile, 0);
    EXPECT_EQ(settings.outputFolder, "");
    EXPECT_EQ(settings.pspNumber, 20000);
    saveSettings(settings, *table);
    EXPECT_EQ(readFile(settings.path), "[Settings]\nProfileIndex=0\nOutputZune=\nPSPNumber=20000\n");
}

TEST_F(Settings, StoredProfileIndexIsClampedIntoTheTable)
{
    // With 3 profiles the last index is 2, so a stored 7 becomes 2 and -4 becomes 0. Text that is
    // no number reads as 0, and an empty table gives 0, not -1.
    struct Case { const char* stored; int count; int expected; } cases[] = {
        {"7", 3, 2}, {"1", 3, 1}, {"-4", 3, 0}, {"x", 3, 0}, {"5", 0, 0}};
    for (const Case& c : cases) {
        writeFile(settings.path, std::string("[Settings]\nProfileIndex=") + c.stored + "\n");
        table->count = c.count;
        loadSettings(settings, *table);
        EXPECT_EQ(table->currentProfile, c.expected) << c.stored;
    }
    // The loop's last case left the count at 0, so it goes back to 3 before checking that the save
    // writes the clamped 2 over the stored 7.
    writeFile(settings.path, "[Settings]\nProfileIndex=7\n");
    table->count = 3;
    loadSettings(settings, *table);
    saveSettings(settings, *table);
    EXPECT_NE(readFile(settings.path).find("ProfileIndex=2\n"), std::string::npos);
}

TEST_F(Settings, OutputFolderIsReadInto255CharactersAndOtherKeysSurviveTheSave)
{
    // 301 characters with the slash; the load keeps the slash and 254 letters.
    std::string longFolder = "/" + std::string(300, 'f');
    // The section and key are spelled in another case than the save uses, and must still be found.
    writeFile(settings.path, "[settings]\nOUTPUTZUNE=" + longFolder + "\nPSPNumber=42\n[Version]\nVelmora=2.0.1\n");
    loadSettings(settings, *table);
    EXPECT_EQ(settings.outputFolder, longFolder.substr(0, 255));
    EXPECT_EQ(settings.pspNumber, 42);
    EXPECT_EQ(readVersion(settings), "2.0.1");
    settings.outputFolder = "/home/user/Videos";
    saveSettings(settings, *table);
    std::string saved = readFile(settings.path);
    EXPECT_NE(saved.find("PSPNumber=42"), std::string::npos);
    EXPECT_NE(saved.find("/home/user/Videos"), std::string::npos);
    EXPECT_EQ(readVersion(settings), "2.0.1");
}

TEST_F(Settings, VersionDefaultsWithoutAFile)
{
    EXPECT_EQ(readVersion(settings), "1.0.0");
}

TEST_F(Settings, UnwritableFileIsSilentAndKeepsTheOldValues)
{
    writeFile(dir.file("plain"), "x");
    // A regular file stands where a folder is needed, so opening fails whatever the user's
    // permissions.
    settings.path = dir.file("plain") + "/settings.ini";
    saveSettings(settings, *table); // no crash, no report
    loadSettings(settings, *table);
    EXPECT_EQ(table->currentProfile, 0);
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}

// The whole file as a save writes it over one that holds other sections:
// every exact key and text shows here as one diff.
TEST_F(Settings, SavedFileMatchesTheGoldenText)
{
    // Nothing is loaded before the save, so the 7 must give way to the 20000 held in memory.
    writeFile(settings.path, "[Version]\nVelmora=1.0.0\n[Settings]\nPSPNumber=7\n");
    table->count = 5;
    table->currentProfile = 3;
    settings.outputFolder = "/home/user/Videos/DVD rips";
    settings.pspNumber = 20000;
    saveSettings(settings, *table);
    EXPECT_EQ(readFile(settings.path), readFile(std::string(VELMORA_SOURCE_DIR) + "/tests/profiles/golden/settings.ini"));
}

// Threads is the user's own key: read, written back as read, never added.
TEST_F(Settings, ThreadsIsWrittenBackOnlyWhenTheFileHasIt)
{
    // An absent key is nullopt, distinct from a stored 0, which must be written back.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"", std::nullopt}, {"Threads=0\n", 0}, {"Threads=1\n", 1}, {"Threads=6\n", 6}};
    for (const auto& [line, threads] : cases) {
        writeFile(settings.path, std::string("[Settings]\n") + line);
        loadSettings(settings, *table);
        EXPECT_EQ(settings.threads, threads) << line;
        saveSettings(settings, *table);
        EXPECT_EQ(readFile(settings.path).find("Threads=") != std::string::npos, threads.has_value()) << line;
    }
}
