/*
 * Checks ini reads and writes, the program folder and the registry store, using files in temporary
 * folders. Values written by one ini call are expected back from later reads of the same path. The
 * registry test follows values from create through setSubkeyDefault and close to a later open,
 * with the store placed in a folder that does not exist yet.
 */
#include "platform/private_profile.h"
#include "platform/program_dir.h"
#include "platform/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

TEST(PrivateProfile, ReadsIntegersWithDefaultsAndLeadingDigits)
{
    TempDir dir;
    std::string ini = dir.file("settings.ini");
    writeFile(ini, "[Settings]\nProfileIndex=7abc\nEmpty=\nWord=abc\nNeg=-3\n");
    // The default 20000 is for a missing key or section. A key that is there without leading
    // digits gives 0, and "7abc" gives 7.
    struct Case { const char* section; const char* key; int expected; } cases[] = {
        {"Settings", "ProfileIndex", 7},
        {"SETTINGS", "profileindex", 7},  // sections and keys ignore case
        {"Settings", "Empty", 0},
        {"Settings", "Word", 0},
        {"Settings", "Neg", -3},
        {"Settings", "Missing", 20000},
        {"Other", "ProfileIndex", 20000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 20000, ini.c_str()), c.expected) << c.key;
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "ProfileIndex", 5, dir.file("none.ini").c_str()), 5);
}

TEST(PrivateProfile, StringReadIsCutToBufferSizeMinusOne)
{
    TempDir dir;
    std::string ini = dir.file("a.ini");
    writeFile(ini, "[Settings]\nOutputZune=/home/user/Videos\nUtf=ab\xc3\xa9z\n");
    // Eight bytes hold seven characters and the closing null, so "/home/user/Videos" becomes
    // "/home/u"; the returned 7 leaves out the null.
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("settings", "OUTPUTZUNE", "", buf, sizeof buf, ini.c_str()), 7u);
    EXPECT_STREQ(buf, "/home/u");
    char four[4];
    GetPrivateProfileStringA("Settings", "Utf", "", four, sizeof four, ini.c_str());
    EXPECT_STREQ(four, "ab"); // the two-byte character does not fit whole
    char dflt[16];
    GetPrivateProfileStringA("Version", "Velmora", "1.0.0", dflt, sizeof dflt, ini.c_str());
    EXPECT_STREQ(dflt, "1.0.0");
}

TEST(PrivateProfile, WriteCreatesFileAndKeepsOtherEntries)
{
    TempDir dir;
    std::string ini = dir.file("settings.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "ProfileIndex", "2", ini.c_str()));
    // The section added by hand shows that the next two writes keep entries they do not name.
    writeFile(ini, readFile(ini) + "\n[Version]\nVelmora=2.1\n");
    // The other spelling must reach the existing key: the read below expects 3, not the earlier 2.
    ASSERT_TRUE(WritePrivateProfileStringA("settings", "profileindex", "3", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Settings", "OutputZune", "", ini.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("Settings", "ProfileIndex", 0, ini.c_str()), 3);
    char buf[16];
    GetPrivateProfileStringA("Version", "Velmora", "1.0.0", buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, "2.1");
    // An empty value still counts as present, so the default "x" is not used.
    GetPrivateProfileStringA("Settings", "OutputZune", "x", buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, "");
}

TEST(PrivateProfile, WriteThatCannotReachItsFileFails)
{
    TempDir dir;
    writeFile(dir.file("plain"), "not a folder");
    std::string ini = dir.file("plain") + "/settings.ini"; // unwritable even for root
    EXPECT_FALSE(WritePrivateProfileStringA("Settings", "ProfileIndex", "4", ini.c_str()));
    EXPECT_EQ(readFile(dir.file("plain")), "not a folder");
}

TEST(ProgramDir, IsTheExecutablesFolderEndingInSlash)
{
    std::string dir = GetProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir, testsupport::testProgramDir());
}

TEST(Registry, KeepsDefaultValuesPerSubkeyAndCreatesStoreOnFirstWrite)
{
    TempDir dir;
    setenv("VELMORA_CONFIG_DIR", (dir.path() / "cfg").c_str(), 1);
    // Opening does not create a key, so this fails until one has been stored.
    EXPECT_FALSE(RegistryKey::open("Software\\Quorin Software\\DVDPARAM"));
    {
        auto key = RegistryKey::create("Software\\Quorin Software\\DVDPARAM");
        ASSERT_TRUE(key);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "cfg" / "registry.ini"));
        key->setSubkeyDefault("path", "/media/disc/VIDEO_TS/");
        key->setSubkeyDefault("start", "0.0000000");
        ASSERT_TRUE(key->close());
    }
    {
        // The second round sets `start` alone; `path` must survive from the first, and the
        // lower-case name must lead to the same key.
        auto key = RegistryKey::create("software\\quorin software\\dvdparam");
        key->setSubkeyDefault("start", "12.5000000");
        ASSERT_TRUE(key->close());
    }
    auto key = RegistryKey::open("Software\\Quorin Software\\DVDPARAM");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->subkeyDefault("PATH").value_or("?"), "/media/disc/VIDEO_TS/");
    EXPECT_EQ(key->subkeyDefault("start").value_or("?"), "12.5000000");
    EXPECT_FALSE(key->subkeyDefault("end"));
    EXPECT_FALSE(RegistryKey::open("Software\\Other"));
}
