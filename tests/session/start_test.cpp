// What Start checks before any row runs, for the window and velmora-cli
// alike: an output folder to write into, names its file system can hold;
// and the files of the checked rows that are there already.
#include "platform/desktop.h"
#include "platform/notice.h"
#include "profiles/profiles.h"
#include "session/row_choice.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct NoTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

struct Notices : NoticeSink {
    std::vector<std::string> shown;
    void show(const std::string& text, NoticeIcon) override { shown.push_back(text); }
};

// A front that would run the job: the refusals must come before it.
struct CountingFront : JobFront {
    int runs = 0;
    int runWithProgress(Job&) override
    {
        ++runs;
        return 100;
    }
};

struct NoDesktop : DesktopServices {
    void screenSaverOff() override {}
    void screenSaverOn() override {}
    bool shutdownComputer() override { return false; }
};

class StartOnDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        setNoticeSink(&notices);
        ASSERT_TRUE(loadProfiles(session.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
        NoTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, std::string(VELMORA_BINARY_DIR) + "/discs/ntsc_multi/VIDEO_TS", tracks));
    }
    void TearDown() override { setNoticeSink(nullptr); }

    std::string outputOf(const JobRow& row, const std::string& folder)
    {
        return outputPathOf(session.disc.titles, folder, row.titleSet, row.pgc, row.chapter);
    }

    testsupport::TempDir config, out;
    Notices notices;
    Session session;
    CountingFront front;
    NoDesktop desktop;
};

} // namespace

TEST_F(StartOnDisc, AnEmptyFolderOrANameTooLongForItsFileSystemStartsNothing)
{
    const long most = pathconf(out.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(most, 8);
    struct Case {
        const char* what;
        std::string folder, baseName, says;
    };
    const std::string fits(static_cast<size_t>(most) - 4, 'n'); // with ".mp4" just what the file system holds
    std::string wide;
    while (wide.size() + 2 <= fits.size())
        wide += "\xc3\xa9"; // as many bytes as `fits`, in half as many characters
    const Case cases[] = {
        {"an empty output folder", "", "", "Please choose an output folder."},
        {"a name one byte too long", out.path().string(), fits + "n",
         "The file name " + fits + "n.mp4 is longer than the " + std::to_string(most) +
             " bytes the output folder's file system allows. Please give it a shorter name!"},
        {"bytes count, not characters", out.path().string(), wide + "\xc3\xa9", " is longer than the "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.baseName.empty())
            std::snprintf(session.disc.titles.pgc(0, 1)->baseName, sizeof PgcEntry::baseName, "%s", c.baseName.c_str());
        notices.shown.clear();
        OnStart(session, c.folder, false, front, desktop);
        EXPECT_EQ(front.runs, 0);
        EXPECT_EQ(session.control.result(), kJobFailed);
        ASSERT_EQ(notices.shown.size(), 1u);
        EXPECT_NE(notices.shown[0].find(c.says), std::string::npos) << notices.shown[0];
        EXPECT_TRUE(fs::is_empty(out.path()));
    }

    std::snprintf(session.disc.titles.pgc(0, 1)->baseName, sizeof PgcEntry::baseName, "%s", fits.c_str());
    OnStart(session, out.path().string(), false, front, desktop);
    EXPECT_EQ(front.runs, 1); // the longest name that fits starts
}

// The rows whose files exist: listed for the window's question, and with
// --no-overwrite unticked so that only the others convert.
TEST_F(StartOnDisc, FilesThatExistAreListedAndTheirRowsCanBeLeftOut)
{
    uncheckAll(session);
    ASSERT_TRUE(checkTitleRow(session, 0, 0));
    ASSERT_TRUE(checkChapterRow(session, 0, 2, 1));
    ASSERT_TRUE(checkChapterRow(session, 0, 2, 2));
    const std::vector<JobRow> rows = selectedRows(session.titleRows);
    ASSERT_EQ(rows, (std::vector<JobRow>{{0, 0, -1}, {0, 2, 0}, {0, 2, 1}}));
    const std::string folder = out.path().string();

    EXPECT_TRUE(existingOutputFiles(session, folder).empty());
    testsupport::writeFile(outputOf(rows[0], folder), "old");
    fs::create_symlink("nowhere", outputOf(rows[2], folder)); // a dangling link holds the name too
    testsupport::writeFile(out.file("unrelated.mp4"), "");
    const std::vector<std::string> existing{outputOf(rows[0], folder), outputOf(rows[2], folder)};
    EXPECT_EQ(existingOutputFiles(session, folder + "/"), existing);
    EXPECT_TRUE(existingOutputFiles(session, "").empty());

    EXPECT_EQ(skipExistingOutputFiles(session, folder), existing);
    EXPECT_EQ(selectedRows(session.titleRows), (std::vector<JobRow>{{0, 2, 0}}));
    EXPECT_TRUE(existingOutputFiles(session, folder).empty());
}
