// The presenters of the main window's list over generated discs: opening a
// disc, the rows, the track lists, rename and a profile of another type.
#include "conversion/output_file.h"
#include "platform/notice.h"
#include "platform/volume.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/title_rows.h"
#include "session/track_lists.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

// Keeps what the last call showed, not a history. The selections start at -1, so a 0 after opening
// a disc proves that the lists were really filled.
struct RecordedTracks : TrackLists {
    std::vector<std::string> subtitles, audio;
    int subtitleSelected = -1, audioSelected = -1;
    void showSubtitles(const std::vector<std::string>& names, int selected) override
    {
        subtitles = names;
        subtitleSelected = selected;
    }
    void showAudio(const std::vector<std::string>& names, int selected) override
    {
        audio = names;
        audioSelected = selected;
    }
};

// Appends each text, so a test can check how many notices came as well as their wording. The icon
// is dropped.
struct RecordedNotice : NoticeSink {
    std::vector<std::string> texts;
    void show(const std::string& text, NoticeIcon) override { texts.push_back(text); }
};

// Replaces the table by one current profile. Both texts must fit their record's array with the
// terminating zero, as strcpy does not check. Rows already listed keep their names until
// updateOutputExtensions or profileChanged runs.
void setProfile(ProfileTable& profiles, const char* type, const char* ext)
{
    profiles.count = 1;
    profiles.currentProfile = 0;
    std::strcpy(profiles.records[0].type, type);
    std::strcpy(profiles.records[0].ext, ext);
}

class TitleRowsOnDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        setNoticeSink(&notices);
        // Output names get the current profile's extension while a disc is opened, so the profile
        // has to be there before any test calls open.
        setProfile(session.profiles, "mp4", ".mp4");
    }
    // The sink is a member of the fixture and dies with it, so it is taken out first; a later
    // notice would otherwise reach a destroyed object.
    void TearDown() override { setNoticeSink(nullptr); }

    bool open(const std::string& disc) { return OpenDVDFolder(session, kDiscs + disc + "/VIDEO_TS", tracks); }
    // Expected names are built from the label the disc really got, so the tests do not depend on
    // what the file system under the build folder is called.
    std::string label() const { return session.disc.titles.entries[0].volumeLabel; }
    // Rows as "text|time|output".
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        // Counts visible rows: the chapters of a collapsed PGC are missing here although their
        // nodes exist.
        for (int r = 0; r < list.rowCount(); ++r)
            out.push_back(list.row(r).cell(0) + "|" + list.row(r).cell(1) + "|" + list.row(r).cell(2));
        return out;
    }

    Session session;
    // Both references point into session, which must therefore be declared before them and never
    // be exchanged for another object.
    TreeListModel& list = session.titleRows;
    TitleModel& titles = session.disc.titles;
    RecordedTracks tracks;
    RecordedNotice notices;
};

} // namespace

TEST(TitleModel, FormatDurationWritesWholeSeconds)
{
    // Fractions are cut, not rounded: 59.99 stays at 59 seconds, and 3725.9 is 1 h, 2 min and 5 s.
    // Hours may grow past two digits, as 360000 s is 100 h.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"}, {59.99, "00:00:59"}, {3725.9, "01:02:05"}, {360000, "100:00:00"}};
    for (auto [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

TEST(TitleModel, VolumeLabelsCannotChangeThePath)
{
    // Separators and control characters, 0x7f included, become one underscore each. Dots are
    // replaced when they make up the whole label; "." and ".." would otherwise name a folder.
    const std::pair<const char*, const char*> cases[] = {
        {"MOVIE", "MOVIE"}, {"A/B", "A_B"}, {"..", "__"}, {".", "_"}, {"TAB\tX\x7f", "TAB_X_"}, {"", ""}};
    for (auto [raw, safe] : cases)
        EXPECT_EQ(safeVolumeLabel(raw), safe) << raw;
}

TEST(TitleModel, ADiscWithoutLabelIsNamedAfterItsFolderOrImage)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "My Film" / "VIDEO_TS");
    std::filesystem::create_directories(dir.path() / "Concert");
    std::filesystem::create_directories(dir.path() / "Old Rip" / "video_ts");
    testsupport::writeFile(dir.path() / "Live.2019.iso", "");
    // A last folder called VIDEO_TS, in either case, gives way to its parent's name; another
    // folder gives its own. An image loses just its last extension, so the dot in "Live.2019"
    // survives.
    const std::pair<std::string, std::string> cases[] = {
        {"My Film/VIDEO_TS/", "My Film"}, {"Old Rip/video_ts", "Old Rip"}, {"Concert/", "Concert"},
        {"Live.2019.iso", "Live.2019"}, {"missing/VIDEO_TS/", ""}};
    for (const auto& [path, name] : cases)
        EXPECT_EQ(unlabelledDiscName(dir.file(path)), name) << path;
}

TEST_F(TitleRowsOnDisc, ACopiedDiscOnALabellessDiskTakesItsFolderName)
{
    testsupport::TempDir dir;
    // A label of the file system wins over the folder name, so the expected name below holds only
    // where there is none.
    if (!mediumLabel(dir.path().string()).empty())
        GTEST_SKIP() << "the temporary folder's file system has a label";
    std::filesystem::path copy = dir.path() / "Holiday 2024" / "VIDEO_TS";
    // Only the parent is made: copy creates VIDEO_TS itself and, without the recursive option,
    // takes the files directly inside it.
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(kDiscs + "one_chapter/VIDEO_TS", copy);
    ASSERT_TRUE(OpenDVDFolder(session, copy.string(), tracks));
    EXPECT_EQ(list.row(0).cell(2), "Holiday 2024_0000.mp4");
}

TEST_F(TitleRowsOnDisc, ListsEveryPgcWithChaptersAllCheckedAndCollapsed)
{
    ASSERT_TRUE(open("ntsc_multi"));
    EXPECT_EQ(session.disc.loaded, 1);
    // The folder was passed without a final slash; the session stores it with one.
    EXPECT_EQ(session.disc.path, kDiscs + "ntsc_multi/VIDEO_TS/");
    std::string l = label();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Video[0000]|00:00:06|" + l + "_0000.mp4",
                                                "Video[0001]|00:00:04|" + l + "_0001.mp4",
                                                "Video[0002]|00:00:04|" + l + "_0002.mp4"}));
    TreeNode* first = list.nodeAtRow(0);
    EXPECT_EQ(first->level, 1);
    EXPECT_EQ(first->record.imageIndex, kImageTitleRow);
    EXPECT_TRUE(list.row(0).checked);
    // The second argument is the node's visible row. Once open, the three chapters take rows 1 to
    // 3 and the next PGC moves from row 1 to row 4.
    list.expandNode(first, 0);
    // The shown number counts from one and the file suffix from zero: row 1 is chapter 0 and reads
    // Chapter[01], while row 3 is chapter 2 and its file ends in _chp02.
    EXPECT_EQ(list.row(1).cell(0), "Chapter[01]");
    EXPECT_EQ(list.row(2).cell(1), "00:00:03"); // 90 frames at 29.97
    EXPECT_EQ(list.row(3).cell(2), l + "_0000_chp02.mp4");
    TreeNode* chapter = list.nodeAtRow(3);
    EXPECT_EQ(chapter->chapterIndex, 2);
    EXPECT_EQ(chapter->level, 2);
    EXPECT_EQ(chapter->record.imageIndex, kImageChapterRow);
    EXPECT_TRUE(list.row(3).checked);
    // 45 frames at 30000/1001 per second last 1.5015 s; the tolerance is a little more than one
    // frame (0.033 s).
    EXPECT_NEAR(titles.pgc(0, 0)->chapters[2].duration, 45 * 1001 / 30000.0, 0.04);

    // The first PGC's tracks are shown straight away.
    EXPECT_EQ(tracks.subtitles, std::vector<std::string>{"None"});
    EXPECT_EQ(tracks.audio.size(), 2u);
    EXPECT_EQ(tracks.subtitleSelected, 0);
    EXPECT_EQ(tracks.audioSelected, 0);
}

TEST_F(TitleRowsOnDisc, AChapterRowChangesTheChoiceOfItsPgc)
{
    ASSERT_TRUE(open("pal_wide_subs"));
    list.expandNode(list.nodeAtRow(0), 0);
    list.selectRow(2);
    // The choice is an index into the shown list, where 0 is "None"; 2 is thus the second subtitle
    // stream.
    subtitleSelectionChanged(session, 2);
    audioSelectionChanged(session, 0);
    EXPECT_EQ(titles.pgc(0, 0)->subtitleChoice, 2);
    fillTrackLists(session, tracks, 0, 0);
    EXPECT_EQ(tracks.subtitles.size(), 3u); // None + two streams
    EXPECT_EQ(tracks.subtitleSelected, 2);
    // Whatever happened to the selection, a choice lands on the PGC shown.
    uncheckAll(session);
    EXPECT_EQ(list.selectedRow(), 2);
    // With no row selected, the choice must still reach the PGC that fillTrackLists showed last.
    list.selectRow(-1);
    subtitleSelectionChanged(session, 1);
    EXPECT_EQ(titles.pgc(0, 0)->subtitleChoice, 1);

    // A second disc replaces rows, names and choices.
    ASSERT_TRUE(open("two_sets"));
    EXPECT_EQ(list.rowCount(), 3);
    // The first two digits are the title set and the last two the PGC, both from zero. Title set 0
    // has one row here, so row 2 is the second PGC of title set 1.
    EXPECT_EQ(list.row(2).cell(0), "Video[0101]");
    EXPECT_EQ(titles.pgc(0, 0)->subtitleChoice, 0);
    fillTrackLists(session, tracks, 5, 0); // no such title set: the lists stay
    EXPECT_EQ(tracks.subtitleSelected, 0);
}

TEST_F(TitleRowsOnDisc, AFolderTheReaderRefusesChangesNothing)
{
    ASSERT_TRUE(open("one_chapter"));
    std::vector<std::string> before = rows();
    // This is the folder that holds the discs, not a disc. It is refused while another disc is
    // open, so the checks below can tell that the rows and path of that disc survive.
    EXPECT_FALSE(OpenDVDFolder(session, kDiscs, tracks));
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], kDiscs + " is not a valid DVD video folder!");
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(session.disc.path, kDiscs + "one_chapter/VIDEO_TS/");
    // A PGC with one chapter has a single child row.
    TreeNode* root = list.nodeAtRow(0);
    EXPECT_EQ(root->children.size(), 1u);
}

TEST_F(TitleRowsOnDisc, ProfileOfAnotherTypeChangesEveryOutputNameAndRenameKeepsIt)
{
    EXPECT_FALSE(beginRename(session)); // no disc yet in this process
    ASSERT_TRUE(open("ntsc_multi"));
    std::string l = label();
    list.expandNode(list.nodeAtRow(0), 0);
    // Row 3 is the last chapter of the expanded first PGC; beginRename works on the selected row.
    list.selectRow(3);
    auto request = beginRename(session);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->caption, "Rename: " + l + "_0000_chp02.mp4");
    EXPECT_EQ(request->extensionLabel, ".mp4");
    // The name is given without extension; finishRename appends the one of the profile, so "Intro"
    // becomes "Intro.mp4".
    finishRename(session, *request, "Intro");
    EXPECT_EQ(list.row(3).cell(2), "Intro.mp4");

    setProfile(session.profiles, "mp3", ".mp3");
    // Puts the session in the state before a switch from mp4 to mp3; the update has to leave the
    // new type remembered.
    session.rememberedType = "mp4";
    updateOutputExtensions(session);
    EXPECT_EQ(session.rememberedType, "mp3");
    EXPECT_EQ(list.row(0).cell(2), l + "_0000.mp3");
    // Just the extension is exchanged, so a name typed by the user outlives a change of profile.
    EXPECT_EQ(list.row(3).cell(2), "Intro.mp3");
    // Rows 1 to 3 are the first PGC's chapters and row 4 is the second PGC, so row 5 is the third.
    // Its chapters have no row yet and are read from the node, where subItems[1] is what cell(2)
    // shows.
    TreeNode* hiddenChapter = list.nodeAtRow(5)->children[1].get(); // a collapsed PGC's chapter
    EXPECT_EQ(hiddenChapter->record.subItems[1], l + "_0002_chp01.mp3");
    list.expandNode(list.nodeAtRow(5), 5);
    EXPECT_EQ(list.row(7).cell(2), l + "_0002_chp01.mp3");

    setProfile(session.profiles, "ogg", ""); // a type without extension: no rename
    EXPECT_FALSE(beginRename(session));
}

TEST_F(TitleRowsOnDisc, TheJobTakesTheCheckedRowsInListOrder)
{
    ASSERT_TRUE(open("ntsc_multi"));
    // A JobRow is title set, PGC and chapter, with -1 for the whole title. The chapters are
    // checked too, but a checked title stands for them and they are not listed again.
    EXPECT_EQ(selectedRows(list), (std::vector<JobRow>{{0, 0, -1}, {0, 1, -1}, {0, 2, -1}}));
    uncheckAll(session);
    EXPECT_TRUE(selectedRows(list).empty());
    // Set from the last to the first, so that the result can come out sorted only by following the
    // list. The third title itself stays unchecked, which is why its chapters are taken one by
    // one.
    list.nodeAtRow(2)->children[2]->record.isChecked = 1;
    list.nodeAtRow(2)->children[0]->record.isChecked = 1;
    list.nodeAtRow(1)->record.isChecked = 1;
    EXPECT_EQ(selectedRows(list), (std::vector<JobRow>{{0, 1, -1}, {0, 2, 0}, {0, 2, 2}}));
    checkAll(session);
    EXPECT_EQ(selectedRows(list).size(), 3u);
    EXPECT_TRUE(list.nodeAtRow(2)->children[1]->record.isChecked);
}

TEST_F(TitleRowsOnDisc, APressedRowShowsTheTracksOfItsPgc)
{
    ASSERT_TRUE(open("two_sets"));
    EXPECT_EQ(tracks.audio, std::vector<std::string>{"English AC-3 2ch"});
    // Row 1 is the first PGC of title set 1, since title set 0 fills just row 0.
    rowPressed(session, tracks, 1);
    EXPECT_EQ(tracks.audio, (std::vector<std::string>{"Spanish MPEG 2ch", "English AC-3 6ch"}));
    list.selectRow(0); // moved away without a press: the lists still show title set 1
    audioSelectionChanged(session, 1);
    EXPECT_EQ(titles.pgc(1, 0)->audioChoice, 1);
    EXPECT_EQ(titles.pgc(0, 0)->audioChoice, 0);
    // Emptied so that any refill by the two calls below would be seen.
    tracks.audio.clear();
    rowPressed(session, tracks, 7); // no row there
    rowPressed(session, tracks, -1);
    EXPECT_TRUE(tracks.audio.empty());
}

TEST_F(TitleRowsOnDisc, OnlyAProfileOfAnotherTypeRewritesTheOutputNames)
{
    ASSERT_TRUE(open("one_chapter"));
    session.rememberedType = "mp4";
    session.profiles.count = 2;
    std::strcpy(session.profiles.records[1].type, "MP4"); // same type, other case
    std::strcpy(session.profiles.records[1].ext, ".m4v");
    profileChanged(session, 1);
    EXPECT_EQ(session.profiles.currentProfile, 1);
    // The name keeps .mp4 although the new profile says .m4v: types are compared without regard to
    // case, and an equal type leaves the names alone.
    EXPECT_EQ(list.row(0).cell(2), label() + "_0000.mp4");
    std::strcpy(session.profiles.records[1].type, "mp3");
    std::strcpy(session.profiles.records[1].ext, ".mp3");
    // The same index is passed again, yet the names change, because the profile's type now differs
    // from the remembered one.
    profileChanged(session, 1);
    EXPECT_EQ(list.row(0).cell(2), label() + "_0000.mp3");
    EXPECT_EQ(session.rememberedType, "mp3");
    profileChanged(session, 5); // no such profile: nothing changes
    EXPECT_EQ(session.profiles.currentProfile, 1);
}

// The longest PGC's row, the first of equals; none without rows.
TEST(TitleModel, LongestTitleRowIsTheFirstOfTheLongest)
{
    Session session;
    EXPECT_EQ(longestTitleRow(session), nullptr);
    TitleModel& titles = session.disc.titles;
    titles.loaded[0] = titles.loaded[1] = true;
    titles.entries[0].pgcs.resize(2);
    titles.entries[1].pgcs.resize(2);
    // Two PGCs tie at 5400.5 s, at roots[1] and roots[3], as roots are stored in the order title
    // set * 2 + PGC. The earlier one must win.
    const double seconds[2][2] = {{300, 5400.5}, {12, 5400.5}};
    std::vector<TreeNode*> roots;
    for (int ts = 0; ts < 2; ++ts)
        for (int pgc = 0; pgc < 2; ++pgc) {
            titles.entries[ts].pgcs[pgc].duration = seconds[ts][pgc];
            TreeNode* root = session.titleRows.insertRoot(RowRecord{"row", {}, 1, -1});
            root->titleSetIndex = ts;
            root->pgcIndex = pgc;
            root->level = 1;
            roots.push_back(root);
        }
    EXPECT_EQ(longestTitleRow(session), roots[1]);

    // Check Main Feature: that row alone, selected.
    RecordedTracks tracks;
    checkMainFeature(session, tracks);
    for (size_t i = 0; i < roots.size(); ++i)
        EXPECT_EQ(roots[i]->record.isChecked, i == 1 ? 1 : 0) << i;
    // No root has children here, so the visible row equals the index in roots.
    EXPECT_EQ(session.titleRows.selectedRow(), 1);
}

TEST_F(TitleRowsOnDisc, CheckMainFeatureTicksTheFilmWithItsChaptersAndShowsItsTracks)
{
    ASSERT_TRUE(open("two_sets"));
    // Moves the track lists to title set 1, so the last check proves that checkMainFeature brings
    // them back to the film.
    rowPressed(session, tracks, 2);
    list.expandNode(list.nodeAtRow(0), 0);
    checkMainFeature(session, tracks);
    // Three title rows plus the two chapters of the expanded first one; rows 3 and 4 are the other
    // titles.
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(selectedRows(list), (std::vector<JobRow>{{0, 0, -1}}));
    EXPECT_TRUE(list.row(1).checked && list.row(2).checked); // its chapters show ticked
    EXPECT_FALSE(list.row(3).checked || list.row(4).checked);
    EXPECT_EQ(list.selectedRow(), 0);
    EXPECT_EQ(tracks.audio, std::vector<std::string>{"English AC-3 2ch"});
}

// Names a row's output may take: nothing that leaves the folder, nothing a
// file system cannot hold.
TEST(OutputNames, RefusesSeparatorsControlsDotNamesAndNamesTooLongForTheFolder)
{
    testsupport::TempDir out;
    size_t limit = maxFileNameBytes(out.path().string());
    ASSERT_GT(limit, 10u);
    EXPECT_EQ(maxFileNameBytes(out.file("not/made/yet")), limit); // asked of the nearest folder that exists
    // Leaves exactly four bytes for ".mp4", so the full name just reaches the limit; one more
    // letter is refused below. The assertion above keeps this subtraction from wrapping around.
    const std::string fits(limit - 4, 'x');
    const std::pair<std::string, const char*> cases[] = {
        {"Intro ünd Ende", ""},
        {fits, ""},
        {"AC/DC Live", "A file name cannot contain \"/\". Please choose another name."},
        {"../escaped", "A file name cannot contain \"/\". Please choose another name."},
        {"tab\there", "A file name cannot contain control characters. Please choose another name."},
        {"del\x7f", "A file name cannot contain control characters. Please choose another name."},
        {".", "\".\" and \"..\" are not file names. Please choose another name."},
        {"..", "\".\" and \"..\" are not file names. Please choose another name."},
    };
    for (const auto& [name, refusal] : cases)
        EXPECT_EQ(outputNameRefusal(name, ".mp4", out.path().string()), refusal) << name;
    EXPECT_EQ(outputNameRefusal(fits + "y", ".mp4", out.path().string()),
              fits + "y.mp4 is " + std::to_string(limit + 1) + " bytes long; the output folder holds names of at most " +
                  std::to_string(limit) + " bytes. Please choose a shorter name.");
}

// A disc named after a long folder: every row keeps its numbers and fits.
TEST_F(TitleRowsOnDisc, NamesFromALongFolderNameAreCutToFitAndStayApart)
{
    testsupport::TempDir dir;
    if (!mediumLabel(dir.path().string()).empty())
        GTEST_SKIP() << "the temporary folder's file system has a label";
    std::string longName;
    for (int i = 0; i < 126; ++i)
        longName += "é";
    longName += "x"; // 253 bytes
    std::filesystem::path copy = dir.path() / longName / "VIDEO_TS";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy(kDiscs + "ntsc_multi/VIDEO_TS", copy);
    // Has to be set before the disc is opened, because the names are made then and cut to what
    // this folder can hold. With a limit of 255 bytes, 253 bytes of label plus "_0000.mp4" would
    // make 262.
    session.settings.outputFolder = dir.path().string();
    ASSERT_TRUE(OpenDVDFolder(session, copy.string(), tracks));
    size_t limit = maxFileNameBytes(dir.path().string());
    std::vector<std::string> names;
    // Walks nodes instead of rows, so the chapters of collapsed titles are measured too.
    RootCursor cursor = list.firstRootCursor();
    while (TreeNode* root = list.nextRoot(cursor)) {
        names.push_back(root->record.subItems[1]);
        list.forEachDescendant(root, [&](TreeNode& c) { names.push_back(c.record.subItems[1]); });
    }
    // Three titles with 3, 2 and 3 chapters. Each title precedes its own chapters, so names[3] is
    // the last chapter of the first title.
    ASSERT_EQ(names.size(), 3u + 3 + 2 + 3);
    EXPECT_TRUE(names[0].ends_with("é_0000.mp4")) << names[0];
    EXPECT_TRUE(names[3].ends_with("é_0000_chp02.mp4")) << names[3];
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), limit) << name;
        // The label holds no "_0" of its own, so the first one found starts the number.
        std::string label = name.substr(0, name.find("_0"));
        EXPECT_EQ(label.size() % 2, 0u) << name; // cut between two "é", never inside one
        // The search works on bytes, and these two are the UTF-8 form of "é"; the final "x" of the
        // folder name must therefore be gone as well.
        EXPECT_EQ(label.find_first_not_of("\xc3\xa9"), std::string::npos) << name;
        EXPECT_TRUE(outputNameRefusal(name.substr(0, name.size() - 4), ".mp4", dir.path().string()).empty());
    }
}
