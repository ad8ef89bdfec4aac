// Files as the job writes them, through the session, the real engine and
// the DVD input on a generated disc: tags where players read them (an MP3's
// comment whole in an ID3v2.3 tag, no made-up date in a WMA), and a disk
// that fills up named as the reason while the older file stays.
#include "file_view.h"
#include "session_stand_ins.h"

#include "conversion/worker.h"
#include "formats/dvd/dvd_input.h"
#include "platform/text.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        setNoticeSink(&notices);
        dvd_input_register();
        ASSERT_TRUE(loadProfiles(session.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
        NullTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
        label = session.disc.titles.entries[0].volumeLabel;
    }
    void TearDown() override { setNoticeSink(nullptr); }

    ProfileRecord& useProfile(const std::string& name)
    {
        ProfileTable& t = session.profiles;
        for (t.currentProfile = 0; t.currentProfile < t.count && t.current().name != name; ++t.currentProfile) {
        }
        EXPECT_LT(t.currentProfile, t.count) << name;
        return t.records[t.currentProfile];
    }
    // Converts only row `row` of the title list into `folder`.
    void convertRow(int row, const std::string& folder)
    {
        session.titleRows.setAllChecks(0);
        session.titleRows.nodeAtRow(row)->record.isChecked = 1;
        WorkerFront front;
        NoDesktop desktop;
        notices.shown.clear();
        OnStart(session, folder, false, front, desktop);
    }

    testsupport::TempDir config, out;
    RecordedNotices notices;
    Session session;
    std::string label;
};

std::string generalField(const std::string& path, const std::string& field)
{
    for (const MediainfoTrack& track : mediainfoTracks(path))
        if (track.kind == "General") {
            auto found = track.fields.find(field);
            return found == track.fields.end() ? "" : found->second;
        }
    return "";
}

// A small file system of its own (root only), gone with the object.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at)
    {
        fs::create_directories(at);
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=512k") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills the disk up to `room` bytes free.
    void leaveRoom(uintmax_t room) const
    {
        testsupport::writeFile(at_ / "filler", "");
        struct statvfs st {};
        ASSERT_EQ(statvfs(at_.c_str(), &st), 0);
        const uintmax_t free = uintmax_t(st.f_bavail) * st.f_frsize;
        ASSERT_GT(free, room);
        testsupport::writeFile(at_ / "filler", std::string(free - room, 'x'));
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

} // namespace

TEST_F(WrittenFiles, TagsAreWrittenWherePlayersReadThem)
{
    // Longer than ID3v1's 28 characters, with a Latin-1 letter and one beyond.
    const std::string comment = "Converted from the disc by Velmora Converter, caf\xC3\xA9 \xCE\xA9";
    const std::string title = "Caf\xC3\xA9";
    struct Case {
        const char* profile;
        std::string extension;
        const char* commentField; // mediainfo's name for it
    } cases[] = {
        {"MP3 192 kbit/s with tags", ".mp3", "Comment"},
        {"WMA 64 kbit/s with tags", ".wma", "Description"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ProfileRecord& p = useProfile(c.profile);
        copyText(p.info_comment, comment);
        copyText(p.info_title, title);
        updateOutputExtensions(session);
        convertRow(0, out.path().string());
        const std::string file = out.file(label + "_0000" + c.extension);
        ASSERT_TRUE(fs::exists(file)) << (notices.shown.empty() ? "" : notices.shown[0]);
        EXPECT_EQ(generalField(file, c.commentField), comment);
        EXPECT_EQ(generalField(file, "Title"), title);
        EXPECT_EQ(generalField(file, "Recorded_Date"), "2026"); // the profile's year
        EXPECT_EQ(generalField(file, "Encoded_Date").find("1970"), std::string::npos);
    }
    // The MP3 opens with an ID3v2.3 tag that holds the comment as COMM.
    std::string mp3 = testsupport::readFile(out.file(label + "_0000.mp3"));
    EXPECT_EQ(mp3.substr(0, 5), std::string("ID3\x03\x00", 5));
    EXPECT_NE(mp3.find("COMM"), std::string::npos);
    EXPECT_EQ(mp3.find("TXXX"), std::string::npos);
}

TEST_F(WrittenFiles, AFullDiskIsNamedAndTheOlderFileStays)
{
    SmallDisk disk(out.path() / "small");
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it needs root): the full disk is not tried";
    useProfile("Zune MPEG-4 320x240");
    const std::string folder = (out.path() / "small").string();
    const std::string older = folder + "/" + label + "_0000.mp4";
    struct Case {
        const char* what;
        uintmax_t room;
    } cases[] = {
        {"no room for the header", 0},
        {"room for a part of the file", 64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(older, "the file of an earlier job");
        disk.leaveRoom(c.room);
        convertRow(0, folder);
        ASSERT_EQ(notices.shown.size(), 1u);
        const std::string& text = notices.shown[0];
        EXPECT_EQ(text.rfind("Encounter some problem when encoding.\n" + older + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(": No space left on device"), std::string::npos) << text;
        EXPECT_EQ(testsupport::readFile(older), "the file of an earlier job");
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().rfind(".velmora-", 0), std::string::npos) << e.path();
    }
}
