/*
 * Follows profiles from the XML file into the table and back. Loading keeps the file's texts and
 * also finds each text's position in its choice list; applyChoices turns positions into texts
 * again, and the save, add, rename and delete calls carry changes to the file. A failed load is
 * shown through the notice sink, while a failed save comes back as text for the caller to show.
 * Tests of saving load the file into a second table, so they compare what is on disk and not what
 * is still in memory.
 */
#include "platform/notice.h"
#include "profiles/profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Keeps each message with its icon, in order, so a test can tell one notice from several or from
// none.
struct RecordedNotice : NoticeSink {
    std::vector<std::pair<std::string, NoticeIcon>> shown;
    void show(const std::string& text, NoticeIcon icon) override { shown.emplace_back(text, icon); }
};

class Profiles : public ::testing::Test {
protected:
    // The sink is a member of the fixture and is registered by address, so TearDown has to
    // withdraw it before the fixture is destroyed.
    void SetUp() override { setNoticeSink(&notices); }
    void TearDown() override { setNoticeSink(nullptr); }

    // Loads `xml` from a file of its own; the table is allocated fresh each time.
    bool load(const std::string& xml)
    {
        writeFile(path, xml);
        // This frees the previous table, and references from record() end with it. A test that
        // loads twice must fetch its records again.
        table = std::make_unique<ProfileTable>();
        return loadProfiles(*table, path);
    }
    ProfileRecord& record(int i) { return table->records[i]; }

    // `path` is built from `dir` as the members are initialised in the order of declaration, so
    // `dir` has to stay above it.
    TempDir dir;
    std::string path = dir.file("profiles.xml");
    std::unique_ptr<ProfileTable> table;
    RecordedNotice notices;
};

// Puts the profiles into the first container and adds a second one in other case. Its "ignored"
// profile must never be counted, so a test that checks the count after this also checks that
// loading stops at the first container.
std::string wrap(const std::string& profiles)
{
    return "<?xml version=\"1.0\"?>\n<root>\n<other/>\n<zune>\n" + profiles + "</zune>\n<ZUNE><profile name=\"ignored\"/></ZUNE>\n</root>\n";
}

} // namespace

TEST_F(Profiles, LoadsAttributesAndResolvesPositions)
{
    // The comment and the loose text are skipped, while `item` counts as a profile just as
    // `profile` does, which gives two records.
    ASSERT_TRUE(load(wrap(
        "<!-- a comment -->text\n"
        "<profile name=\"Zune\" type=\"mp4\" ext=\".mp4\" vcodec=\"H264\" vbitrate=\"768\" size=\"320x240\" "
        "framerate=\"29.97\" aspect=\"16:9\" keepaspect=\"1\" acodec=\"aac\" abitrate=\"128\" "
        "achannel=\"2 (stereo)\" samplerate=\"44100\" volume=\"256\"/>\n"
        "<item name=\"Tags\" type=\"WMA\" acodec=\"wmav2\" abitrate=\"576\" achannel=\"1 (Mono)\" samplerate=\"48000\" "
        "volume=\"1000\" info_flag=\"1x\" info_year=\"2007abc\" info_genre=\"synthpop\" keepaspect=\"yes\"/>\n")));
    ASSERT_EQ(table->count, 2);
    const ProfileRecord& v = record(0);
    EXPECT_STREQ(v.name, "Zune");
    EXPECT_STREQ(v.vcodec, "H264"); // texts stay as the file has them
    EXPECT_EQ(v.vcodecIndex, 1);
    EXPECT_EQ(v.vbitrateIndex, 6);
    EXPECT_EQ(v.sizeIndex, 5);
    EXPECT_EQ(v.framerateIndex, 2);
    EXPECT_EQ(v.aspectIndex, 2);
    // The file has "2 (stereo)" where the list has "2 (Stereo)"; the difference in case does not
    // keep it from being found at position 1.
    EXPECT_EQ(v.achannelIndex, 1);
    EXPECT_EQ(v.samplerateIndex, 1);
    EXPECT_EQ(v.volumeLevel, 256);
    EXPECT_EQ(v.keepaspect, 1);

    const ProfileRecord& a = record(1);
    EXPECT_EQ(a.acodecIndex, 1);
    EXPECT_EQ(a.abitrateIndex, 14);
    EXPECT_EQ(a.achannelIndex, 0);
    EXPECT_EQ(a.samplerateIndex, 2);
    // The text 1000 gives a level of 768, whereas the 256 of the first profile is taken as it is.
    EXPECT_EQ(a.volumeLevel, 768);
    EXPECT_STREQ(a.volume, "1000"); // the encoder still gets 1000 until the next save
    // Leading digits count here too: "1x" gives 1, and "yes" in keepaspect, having none, gives 0.
    EXPECT_EQ(a.info_flag, 1);
    EXPECT_EQ(a.keepaspect, 0);
    EXPECT_STREQ(a.info_year, "2007");
    EXPECT_EQ(a.genreIndex, 147);
    EXPECT_TRUE(notices.shown.empty());
}

TEST_F(Profiles, OverlongTextsAreCutAtCharacterBoundaries)
{
    std::string longName(150, 'n');
    // The last character takes bytes 31 and 32. Were only its first byte kept, the text would end
    // in broken UTF-8, so 30 bytes remain.
    std::string genre = std::string(30, 'g') + "\xc3\xa9"; // 32 bytes: the last character must go whole
    ASSERT_TRUE(load(wrap("<p name=\"" + longName + "\" type=\"mp3\" info_genre=\"" + genre + "\"/>")));
    EXPECT_EQ(std::strlen(record(0).name), 99u);
    EXPECT_EQ(std::string(record(0).info_genre), std::string(30, 'g'));
}

TEST_F(Profiles, BrokenOrMissingFileShowsTheMessageAndLeavesTableEmpty)
{
    for (const char* content : {"<root><ZUNE><profile name=\"x\"></ZUNE>", ""}) {
        // The sink collects over both passes. Emptied here, it holds one notice only if this very
        // load showed one.
        notices.shown.clear();
        EXPECT_FALSE(load(content));
        EXPECT_EQ(table->count, 0);
        ASSERT_EQ(notices.shown.size(), 1u);
        EXPECT_EQ(notices.shown[0].first, "Configuration file had been destroied, please reinstall!");
        EXPECT_EQ(notices.shown[0].second, NoticeIcon::Error);
    }
    ProfileTable t;
    EXPECT_FALSE(loadProfiles(t, dir.file("absent.xml")));
}

TEST_F(Profiles, FilesWithoutAContainerLoadNoProfilesButSucceed)
{
    // The container is looked for inside the root element, so one that is itself the root yields
    // no profiles. That is still a success, as is a document without elements, unlike the wholly
    // empty file in the test above.
    EXPECT_TRUE(load("<ZUNE><profile name=\"a\"/></ZUNE>"));
    EXPECT_EQ(table->count, 0);
    EXPECT_TRUE(load("<?xml version=\"1.0\"?><!-- no element -->"));
    EXPECT_EQ(table->count, 0);
}

TEST_F(Profiles, KeepsAtMostTwentyProfiles)
{
    std::string many;
    // Of p0 to p24 the first twenty are kept, p19 being the last; the surplus is dropped without
    // making the load fail.
    for (int i = 0; i < 25; ++i)
        many += "<profile name=\"p" + std::to_string(i) + "\" type=\"mp4\"/>";
    ASSERT_TRUE(load(wrap(many)));
    EXPECT_EQ(table->count, 20);
    EXPECT_STREQ(record(19).name, "p19");
}

// "keep" marks a text that must not be touched. The audio types leave vbitrate alone even where
// the position is valid, and among them the genre is written only with infoFlag 1. For mp3, M4A
// and aac the codec text becomes the type's own name at positions 1, 14 and 2, while wma takes
// entry 1 of its list, "wmav2".
TEST(ProfileChoices, ApplyChoicesWritesTheListEntriesBackIntoTheTexts)
{
    struct Case {
        const char* type;
        int index;              // every position field is set to this
        int infoFlag;
        const char* acodec;
        const char* abitrate;
        const char* genre;
        const char* vbitrate;
    } cases[] = {
        {"mp4", 0, 0, "aac", "32", "keep", "128"},
        {"MP4", 1, 0, "keep", "48", "keep", "192"}, // acodecIndex 1 is outside the one-entry list: text kept
        {"wma", 1, 1, "wmav2", "48", "Classic Rock", "keep"},
        {"mp3", 1, 0, "mp3", "48", "keep", "keep"},
        {"M4A", 14, 1, "m4a", "576", "R&B", "keep"},
        {"aac", 2, 1, "aac", "56", "Country", "keep"},
    };
    for (const Case& c : cases) {
        ProfileRecord r{};
        std::strcpy(r.type, c.type);
        std::strcpy(r.acodec, "keep");
        std::strcpy(r.info_genre, "keep");
        std::strcpy(r.vbitrate, "keep");
        r.vcodecIndex = r.vbitrateIndex = r.abitrateIndex = r.acodecIndex = r.genreIndex = c.index;
        r.sizeIndex = r.framerateIndex = r.aspectIndex = 0;
        r.achannelIndex = 1;
        r.samplerateIndex = 2;
        r.volumeLevel = 512;
        r.info_flag = c.infoFlag;
        applyChoices(r);
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(r.acodec, c.acodec);
        EXPECT_STREQ(r.abitrate, c.abitrate);
        EXPECT_STREQ(r.info_genre, c.genre);
        EXPECT_STREQ(r.vbitrate, c.vbitrate);
        EXPECT_STREQ(r.achannel, "2 (Stereo)");
        EXPECT_STREQ(r.samplerate, "48000");
        EXPECT_STREQ(r.volume, "512");
    }
}

TEST(ProfileChoices, TypesAndExtensions)
{
    for (const char* t : {"mp3", "M4A", "aac", "wma"})
        EXPECT_TRUE(isAudioType(t)) << t;
    // An unknown or empty type is not audio, and below "ogg" also gets an empty extension. Callers
    // can therefore not take "not audio" to mean a known video type.
    for (const char* t : {"mp4", "wmv", "", "ogg"})
        EXPECT_FALSE(isAudioType(t)) << t;
    EXPECT_STREQ(outputExtension("MP4"), ".mp4");
    EXPECT_STREQ(outputExtension("wmv"), ".wmv");
    EXPECT_STREQ(outputExtension("aac"), ".aac");
    EXPECT_STREQ(outputExtension("ogg"), "");
    ASSERT_EQ(GenreNames.size(), 148u);
    // A genre position indexes straight into GenreNames, so a name added or dropped in the middle
    // would shift those after it. Entries spread from 0 to 147 pin the order.
    const std::pair<int, const char*> fixed[] = {{0, "Blues"}, {40, "Alt. Rock"}, {59, "Gangsta Rap"},
        {64, "Native American"}, {67, "Psychedelic"}, {81, "Folk/Rock"}, {84, "Fast-Fusion"}, {85, "Bebob"},
        {123, "A Cappella"}, {132, "BritPop"}, {146, "JPop"}, {147, "Synthpop"}};
    for (auto [n, name] : fixed)
        EXPECT_STREQ(GenreNames[static_cast<size_t>(n)], name);
}

TEST_F(Profiles, SaveRewritesOnlyTheFirstProfileOfThatNameAndKeepsEverythingElse)
{
    const std::string original = wrap(
        "<profile name=\"Zune\" type=\"mp4\" ext=\".mp4\" vcodec=\"mpeg4\" vbitrate=\"1800\" extra=\"kept\" volume=\"1000\"/>\n"
        "<profile name=\"ZUNE\" type=\"mp4\" vbitrate=\"999\"/>\n"
        "<profile type=\"mp3\" abitrate=\"64\"/>\n");
    ASSERT_TRUE(load(original));
    ProfileRecord& second = record(1);
    // 1800 is not among the choices, so the position falls back to 0, whose entry is "128", while
    // the text keeps the real value.
    EXPECT_EQ(record(0).vbitrateIndex, 0);
    EXPECT_STREQ(record(0).vbitrate, "1800"); // converts with 1800 until saved

    // Position 3 stands for 384. The save looks for the name without regard to case and meets
    // "Zune" before "ZUNE", so the edit lands in the first element and the second keeps 999.
    second.vbitrateIndex = 3; // the user edits the second one; same name in other case
    std::strcpy(second.type, "mp4");
    saveProfile(second, path);
    EXPECT_STREQ(second.vbitrate, "384");

    ProfileTable reread;
    ASSERT_TRUE(loadProfiles(reread, path));
    ASSERT_EQ(reread.count, 3);
    EXPECT_STREQ(reread.records[0].vbitrate, "384");  // the first of that name took the save
    EXPECT_STREQ(reread.records[0].volume, "0");       // the saved record's own volume level
    EXPECT_STREQ(reread.records[0].name, "Zune");       // name, type, ext never written
    EXPECT_STREQ(reread.records[0].ext, ".mp4");
    EXPECT_STREQ(reread.records[1].vbitrate, "999");
    EXPECT_STREQ(reread.records[2].abitrate, "64");
    std::string saved = readFile(path);
    EXPECT_NE(saved.find("vbitrate=\"384\" extra=\"kept\""), std::string::npos) << saved; // replaced in place
    // The element stood on one line in the original and is now indented on its own: the document
    // is written out anew, yet the container that was not loaded is still there.
    EXPECT_NE(saved.find("<ZUNE>\n        <profile name=\"ignored\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("keepaspect=\"0\""), std::string::npos); // appended after the last attribute
    EXPECT_EQ(saved.find("info_title"), std::string::npos);       // video profiles carry no tags
}

// The H.264 profile is a choice like the others ("auto" for a file without
// one); the level and the deinterlacing rule are kept as the file has them
// and written back only where it has them.
TEST_F(Profiles, PlayerAttributesAreReadAndWrittenBack)
{
    ASSERT_TRUE(load(wrap("<profile name=\"Phone\" type=\"mp4\" vcodec=\"h264\" vprofile=\"Main\" vlevel=\"3.1\" "
                          "deinterlace=\"off\"/>\n<profile name=\"Plain\" type=\"mp4\" vcodec=\"mpeg4\"/>\n")));
    ProfileRecord& phone = record(0);
    EXPECT_STREQ(phone.vprofile, "Main");
    EXPECT_EQ(phone.vprofileIndex, 2);
    EXPECT_STREQ(phone.vlevel, "3.1");
    EXPECT_STREQ(phone.deinterlace, "off");
    EXPECT_STREQ(record(1).vprofile, "");
    EXPECT_EQ(record(1).vprofileIndex, 0);

    phone.vprofileIndex = 1;
    saveProfile(phone, path);
    // This works on the file the save before it has rewritten, and must keep that save's
    // "baseline". "Plain" had no vprofile; its position 0 means "auto", which is now written.
    saveProfile(record(1), path);
    ProfileTable reread;
    ASSERT_TRUE(loadProfiles(reread, path));
    EXPECT_STREQ(reread.records[0].vprofile, "baseline");
    EXPECT_STREQ(reread.records[0].vlevel, "3.1");
    EXPECT_STREQ(reread.records[0].deinterlace, "off");
    EXPECT_STREQ(reread.records[1].vprofile, "auto");
    std::string saved = readFile(path);
    EXPECT_EQ(saved.find("vlevel=\"\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("deinterlace=\"\""), std::string::npos) << saved;
}

// A missing name and an empty one both load as "", but a save finds only the element that really
// has name="".
TEST_F(Profiles, SavingANamelessProfileTouchesOnlyAnElementWithAnEmptyName)
{
    ASSERT_TRUE(load(wrap("<profile type=\"mp3\" abitrate=\"64\"/>\n<profile name=\"Other\" type=\"mp3\" abitrate=\"64\"/>\n")));
    ProfileRecord& nameless = record(0);
    EXPECT_STREQ(nameless.name, "");
    // Position 7 is 128. No element matches in this file, so both profiles must still read 64
    // after the save.
    nameless.abitrateIndex = 7;
    saveProfile(nameless, path);
    ProfileTable reread;
    ASSERT_TRUE(loadProfiles(reread, path));
    EXPECT_STREQ(reread.records[0].abitrate, "64");
    EXPECT_STREQ(reread.records[1].abitrate, "64");

    ASSERT_TRUE(load(wrap("<profile name=\"\" type=\"mp3\" abitrate=\"64\" info_flag=\"1\"/>\n")));
    record(0).abitrateIndex = 7;
    // Position 24 is "Soundtrack"; it reaches the file because this profile is audio and has
    // info_flag 1.
    record(0).genreIndex = 24;
    std::strcpy(record(0).info_title, "My title");
    saveProfile(record(0), path);
    ASSERT_TRUE(loadProfiles(reread, path));
    EXPECT_STREQ(reread.records[0].abitrate, "128");
    EXPECT_STREQ(reread.records[0].info_genre, "Soundtrack");
    EXPECT_STREQ(reread.records[0].info_title, "My title");
    EXPECT_EQ(reread.records[0].info_flag, 1);
}

TEST_F(Profiles, SaveWritesNothingWhenTheFileIsGoneOrBroken)
{
    ASSERT_TRUE(load(wrap("<profile name=\"a\" type=\"mp4\"/>")));
    std::filesystem::remove(path);
    // Saving changes the existing document and does not build a new one from the record, so a
    // missing file must stay missing.
    saveProfile(record(0), path);
    EXPECT_FALSE(std::filesystem::exists(path));

    writeFile(path, "<root><ZUNE>");
    // The reason comes back as text, and the content must be found broken before writing begins,
    // since the file is compared whole afterwards.
    EXPECT_NE(saveProfile(record(0), path), "");
    EXPECT_EQ(readFile(path), "<root><ZUNE>");
    EXPECT_TRUE(notices.shown.empty()); // the caller tells the user
}

TEST_F(Profiles, ShippedProfilesLoadAndAreStableUnderApplyChoices)
{
    ProfileTable shipped;
    ASSERT_TRUE(loadProfiles(shipped, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
    ASSERT_GT(shipped.count, 0);
    ASSERT_LE(shipped.count, kMaxProfiles);
    int audio = 0;
    for (int i = 0; i < shipped.count; ++i) {
        // The copy is taken before applyChoices changes the record in place. A shipped text that
        // differed from its list entry would be altered by the user's first save, even with
        // nothing edited.
        ProfileRecord before = shipped.records[i];
        ProfileRecord& r = shipped.records[i];
        applyChoices(r);
        SCOPED_TRACE(r.name);
        EXPECT_STRNE(outputExtension(r.type), "");
        EXPECT_STREQ(r.ext, outputExtension(r.type));
        EXPECT_STREQ(r.acodec, before.acodec);
        EXPECT_STREQ(r.abitrate, before.abitrate);
        EXPECT_STREQ(r.vbitrate, before.vbitrate);
        EXPECT_STREQ(r.size, before.size);
        EXPECT_STREQ(r.framerate, before.framerate);
        EXPECT_STREQ(r.info_genre, before.info_genre);
        // An absent vprofile turns into "auto", so the texts are compared only where the file
        // names one.
        if (*before.vprofile)
            EXPECT_STREQ(r.vprofile, before.vprofile);
        EXPECT_EQ(nameContradiction(r), "");
        audio += isAudioType(r.type);
    }
    // Both kinds must occur, or the loop would have checked the rules for just one of them.
    EXPECT_GT(audio, 0);
    EXPECT_LT(audio, shipped.count);
}

TEST_F(Profiles, SaveAsRenameAndDeleteChangeTableAndFileTogether)
{
    ASSERT_TRUE(load(wrap("<profile name=\"Zune\" type=\"mp4\" ext=\".mp4\" vcodec=\"mpeg4\" size=\"320x240\" "
                          "extra=\"kept\"/>\n<profile name=\"Music\" type=\"mp3\" ext=\".mp3\" abitrate=\"128\"/>\n")));
    // This is a copy, so the new size does not reach the record in the table, which must still
    // read 320x240 after the add.
    ProfileRecord settings = record(0);
    settings.sizeIndex = choicePosition(ResolutionChoices, "368x208");
    EXPECT_EQ(addProfile(*table, 0, settings, "zune", path), "There is already a profile named \"Zune\".");
    EXPECT_EQ(addProfile(*table, 0, settings, "", path), "Please input a profile name!");
    // An empty result means success. The new element is modelled on that of profile 0: it keeps
    // the order of the attributes and the unknown `extra`, while the name and size are its own.
    // The added profile also becomes the current one.
    EXPECT_EQ(addProfile(*table, 0, settings, "Zune 368x208", path), "");
    EXPECT_EQ(table->count, 3);
    EXPECT_EQ(table->currentProfile, 2);
    EXPECT_STREQ(record(0).size, "320x240"); // the profile it came from is as it was
    ProfileTable reread;
    ASSERT_TRUE(loadProfiles(reread, path));
    ASSERT_EQ(reread.count, 3);
    EXPECT_STREQ(reread.records[2].name, "Zune 368x208");
    EXPECT_STREQ(reread.records[2].size, "368x208");
    EXPECT_STREQ(reread.records[2].type, "mp4");
    EXPECT_NE(readFile(path).find("name=\"Zune 368x208\" type=\"mp4\" ext=\".mp4\" vcodec=\"mpeg4\" size=\"368x208\" "
                                  "extra=\"kept\""),
              std::string::npos)
        << readFile(path);

    EXPECT_EQ(renameProfile(*table, 1, "MUSIC", path), ""); // its own name in another case
    EXPECT_EQ(renameProfile(*table, 1, "Zune", path), "There is already a profile named \"Zune\".");
    ASSERT_TRUE(loadProfiles(reread, path));
    EXPECT_STREQ(reread.records[1].name, "MUSIC");

    table->currentProfile = 2;
    // Removing row 0 moves the later rows down by one, so the current position goes from 2 to 1 to
    // stay on the same profile.
    EXPECT_EQ(deleteProfile(*table, 0, path), "");
    EXPECT_EQ(table->count, 2);
    EXPECT_EQ(table->currentProfile, 1); // still "Zune 368x208"
    EXPECT_STREQ(table->records[table->currentProfile].name, "Zune 368x208");
    // Here the current profile itself goes, and it was the last row; position 1 no longer exists
    // and the selection moves to 0.
    EXPECT_EQ(deleteProfile(*table, 1, path), "");
    EXPECT_EQ(table->currentProfile, 0);
    EXPECT_EQ(deleteProfile(*table, 0, path), "The last profile cannot be deleted.");
    ASSERT_TRUE(loadProfiles(reread, path));
    ASSERT_EQ(reread.count, 1);
    EXPECT_STREQ(reread.records[0].name, "MUSIC");
}

// A save that cannot be made says why and leaves the file whole.
TEST_F(Profiles, FailedSavesAreReportedAndLeaveTheFileAsItWas)
{
    const std::string original = wrap("<profile name=\"a\" type=\"mp4\" vbitrate=\"768\"/>\n");
    ASSERT_TRUE(load(original));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Position 0 would write 128 over the 768 in the file, so a save that got through would show
    // in the comparison with `original`.
    record(0).vbitrateIndex = 0;
    EXPECT_EQ(saveProfile(record(0), path), "The profiles could not be saved: " + path + " is read-only.");
    EXPECT_EQ(addProfile(*table, 0, record(0), "b", path), "The profiles could not be saved: " + path + " is read-only.");
    // The table must not gain a profile that the file could not take, or the two would no longer
    // agree.
    EXPECT_EQ(table->count, 1);
    EXPECT_EQ(readFile(path), original);

    std::filesystem::remove(path);
    // Only the start of the message is compared; what follows "cannot be read" is left open.
    EXPECT_EQ(saveProfile(record(0), path).rfind("The profiles could not be saved: " + path + " cannot be read", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(notices.shown.empty()); // the caller shows the reason
}

TEST(ProfileNames, ANameMayNotClaimWhatTheSettingsDoNotHold)
{
    ProfileRecord r{};
    std::strcpy(r.type, "mp4");
    std::strcpy(r.size, "368x208");
    std::strcpy(r.framerate, "23.976");
    std::strcpy(r.name, "Zune MPEG-4 320x240");
    EXPECT_EQ(nameContradiction(r), "The name \"Zune MPEG-4 320x240\" says 320x240, but the profile now holds 368x208. "
                                    "Please use Save As... to keep these settings under a name of their own.");
    // The flag tells whether the name agrees with the settings. "29.97" contradicts the rate
    // 23.976, while "Plain" claims nothing and so always fits.
    const std::pair<const char*, bool> video[] = {
        {"Film H.264 368x208 (23.976)", true}, {"Film H.264 368x208 (29.97)", false}, {"Plain", true}};
    for (auto [name, true_] : video) {
        std::strcpy(r.name, name);
        EXPECT_EQ(nameContradiction(r).empty(), true_) << name;
    }
    std::strcpy(r.type, "mp3");
    std::strcpy(r.abitrate, "64");
    // Channel position 0 is mono. The first name below therefore fits, the second fails on 128
    // against 64, and the third has the right bitrate but says Stereo.
    r.achannelIndex = 0;
    const std::pair<const char*, bool> audio[] = {
        {"MP3 64 kbit/s mono (speech)", true}, {"MP3 128 kbit/s", false}, {"MP3 64kbit/s Stereo", false}};
    for (auto [name, true_] : audio) {
        std::strcpy(r.name, name);
        EXPECT_EQ(nameContradiction(r).empty(), true_) << name;
    }
}
