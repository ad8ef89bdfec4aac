// The settings presenters: the state as the desktop program starts it from
// its program folder, and settings.ini as it writes it when it closes.
#include "session/session.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// profiles.xml and settings.ini in the test program's folder, removed after.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml", dir + "profiles.xml",
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        fs::remove(dir + "profiles.xml");
        fs::remove(dir + "settings.ini");
    }
    const std::string dir = testsupport::testProgramDir();
};

TEST_F(ProgramFolder, LoadTakesProfileFolderAndTypeAndSaveWritesThemBack)
{
    testsupport::writeFile(dir + "settings.ini", "[Settings]\nProfileIndex=9\nOutputZune=/videos\nPSPNumber=5\n");
    Session session;
    loadProgramState(session);
    ASSERT_GT(session.profiles.count, 9);
    EXPECT_EQ(session.profiles.currentProfile, 9);
    EXPECT_EQ(session.rememberedType, session.profiles.records[9].type);
    EXPECT_EQ(session.settings.outputFolder, "/videos");
    EXPECT_EQ(testsupport::readFile(dir + "settings.ini"),
              "[Settings]\nProfileIndex=9\nOutputZune=/videos\nPSPNumber=5\n"); // loading writes nothing

    session.profiles.currentProfile = 1;
    session.settings.outputFolder = "/elsewhere";
    saveProgramState(session);
    EXPECT_EQ(testsupport::readFile(dir + "settings.ini"),
              "[Settings]\nProfileIndex=1\nOutputZune=/elsewhere\nPSPNumber=5\n");
}

} // namespace
