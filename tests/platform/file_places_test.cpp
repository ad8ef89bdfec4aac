// Where the program's files live: the layout a program folder gets, the
// user's profiles made from the shipped ones, and a run folder no one else
// can change.
#include "platform/file_places.h"
#include "platform/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A program installed under `prefix`: prefix/bin holds the executable,
// prefix/share/velmora the shipped data.
std::string installTree(const fs::path& prefix)
{
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "velmora");
    testsupport::writeFile(prefix / "share" / "velmora" / "profiles.xml", "<shipped/>");
    return (prefix / "bin").string() + "/";
}

} // namespace

TEST(FilePlaces, APortableFolderKeepsEverythingAndAnInstalledOneSharesAndUsesTheUsersFolders)
{
    testsupport::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);

    std::string portable = dir.file("portable") + "/";
    fs::create_directories(portable);
    testsupport::writeFile(portable + "profiles.xml", "<own/>");
    FilePlaces p = filePlacesFor(portable);
    EXPECT_EQ(p.layout, FileLayout::Portable);
    EXPECT_EQ(p.dataDir, portable);
    EXPECT_EQ(p.stateDir, portable);
    EXPECT_EQ(p.runDir, portable);

    // A bin folder without profiles.xml is an installed one, writable or not.
    FilePlaces i = filePlacesFor(installTree(dir.path() / "usr"));
    EXPECT_EQ(i.layout, FileLayout::Installed);
    EXPECT_EQ(i.dataDir, dir.file("usr/share/velmora/"));
    EXPECT_EQ(i.stateDir, configDir());
    EXPECT_EQ(i.runDir, dir.file("runtime/velmora/"));

    // A folder with its own profiles that this user cannot write: its
    // files are read from it, the user's are kept elsewhere.
    if (geteuid() != 0) { // root writes anywhere
        fs::permissions(portable, fs::perms::owner_write, fs::perm_options::remove);
        FilePlaces r = filePlacesFor(portable);
        EXPECT_EQ(r.layout, FileLayout::Installed);
        EXPECT_EQ(r.dataDir, portable);
        EXPECT_EQ(r.stateDir, configDir());
    }

    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(filePlacesFor(installTree(dir.path() / "usr")).runDir,
              dir.file("velmora-" + std::to_string(geteuid()) + "/"));
}

TEST(FilePlaces, TheUsersProfilesStartAsAWritableCopyOfTheShippedOnesAtTheFirstSave)
{
    testsupport::TempDir dir;
    installTree(dir.path());
    fs::permissions(dir.file("share/velmora/profiles.xml"), fs::perms::owner_write, fs::perm_options::remove);
    useFilePlaces({FileLayout::Installed, dir.file("share/velmora/"), dir.file("home/config/velmora/"),
                   dir.file("run/")});

    EXPECT_EQ(profilesFile(), dir.file("share/velmora/profiles.xml"));
    std::string own = userFile("profiles.xml");
    EXPECT_EQ(own, dir.file("home/config/velmora/profiles.xml"));
    ASSERT_TRUE(prepareUserFile(own));
    EXPECT_EQ(testsupport::readFile(own), "<shipped/>");
    EXPECT_TRUE(modeOf(own) & S_IWUSR) << std::oct << modeOf(own);
    EXPECT_EQ(profilesFile(), own);

    testsupport::writeFile(own, "<edited/>");
    ASSERT_TRUE(prepareUserFile(own)); // an existing file is the user's: kept
    EXPECT_EQ(testsupport::readFile(own), "<edited/>");

    ASSERT_TRUE(prepareUserFile(userFile("settings.ini"))); // nothing shipped: only the folder
    EXPECT_FALSE(fs::exists(userFile("settings.ini")));
    ASSERT_TRUE(prepareUserFile(dir.file("elsewhere/profiles.xml"))); // not the user's: left alone
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

// The run folder receives input.avs: it is made private, and a folder of
// that name that others could change (or a link put there) is not used.
TEST(FilePlaces, TheRunFolderIsPrivate)
{
    testsupport::TempDir dir;
    useFilePlaces({FileLayout::Installed, dir.file("data/"), dir.file("state/"), dir.file("run/")});
    EXPECT_EQ(runFile("input.avs"), dir.file("run/input.avs"));
    EXPECT_EQ(modeOf(dir.file("run")), 0700u);

    setenv("TMPDIR", dir.path().c_str(), 1);
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder open to all");
        std::string shared = dir.file(link ? "shared-link" : "shared");
        if (link) {
            fs::create_directory(dir.file("target"));
            fs::permissions(dir.file("target"), fs::perms::owner_all, fs::perm_options::replace);
            fs::create_directory_symlink(dir.file("target"), shared);
        } else {
            fs::create_directory(shared);
            fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
        }
        useFilePlaces({FileLayout::Installed, dir.file("data/"), dir.file("state/"), shared + "/"});
        std::string file = runFile("input.avs");
        std::string folder = fs::path(file).parent_path().string();
        EXPECT_NE(folder, shared);
        EXPECT_EQ(folder.rfind(dir.file("velmora-"), 0), 0u) << folder;
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}
