#include "profiles/profiles.h"
#include "profiles/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsPath = dir.file("settings.ini");
        table->count = 3;
    }
    TempDir dir;
    std::unique_ptr<ProfileTable> table = std::make_unique<ProfileTable>();
};

} // namespace

TEST_F(Settings, FirstRunTakesDefaultsAndTheSaveWritesThemInOrder)
{
    outputFolder = "left over";
    loadSettings(*table);
    EXPECT_EQ(table->currentProfile, 0);
    EXPECT_EQ(outputFolder, "");
    EXPECT_EQ(pspNumber, 20000);
    saveSettings(*table);
    EXPECT_EQ(readFile(settingsPath), "[Settings]\nProfileIndex=0\nOutputZune=\nPSPNumber=20000\n");
}

TEST_F(Settings, StoredProfileIndexIsClampedIntoTheTable)
{
    struct Case { const char* stored; int count; int expected; } cases[] = {
        {"7", 3, 2}, {"1", 3, 1}, {"-4", 3, 0}, {"x", 3, 0}, {"5", 0, 0}};
    for (const Case& c : cases) {
        writeFile(settingsPath, std::string("[Settings]\nProfileIndex=") + c.stored + "\n");
        table->count = c.count;
        loadSettings(*table);
        EXPECT_EQ(table->currentProfile, c.expected) << c.stored;
    }
    writeFile(settingsPath, "[Settings]\nProfileIndex=7\n");
    table->count = 3;
    loadSettings(*table);
    saveSettings(*table);
    EXPECT_NE(readFile(settingsPath).find("ProfileIndex=2\n"), std::string::npos);
}

TEST_F(Settings, OutputFolderIsReadInto255CharactersAndOtherKeysSurviveTheSave)
{
    std::string longFolder = "/" + std::string(300, 'f');
    writeFile(settingsPath, "[settings]\nOUTPUTZUNE=" + longFolder + "\nPSPNumber=42\n[Version]\nVelmora=2.0.1\n");
    loadSettings(*table);
    EXPECT_EQ(outputFolder, longFolder.substr(0, 255));
    EXPECT_EQ(pspNumber, 42);
    EXPECT_EQ(readVersion(), "2.0.1");
    outputFolder = "/home/user/Videos";
    saveSettings(*table);
    std::string saved = readFile(settingsPath);
    EXPECT_NE(saved.find("PSPNumber=42"), std::string::npos);
    EXPECT_NE(saved.find("/home/user/Videos"), std::string::npos);
    EXPECT_EQ(readVersion(), "2.0.1");
}

TEST_F(Settings, VersionDefaultsWithoutAFile)
{
    EXPECT_EQ(readVersion(), "1.0.0");
}

TEST_F(Settings, UnwritableFileIsSilentAndKeepsTheOldValues)
{
    writeFile(dir.file("plain"), "x");
    settingsPath = dir.file("plain") + "/settings.ini";
    saveSettings(*table); // no crash, no report
    loadSettings(*table);
    EXPECT_EQ(table->currentProfile, 0);
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}
