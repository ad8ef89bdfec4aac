// Damaged and unusual discs as a user meets them in velmora-cli: the exit
// code, the messages and the files' pictures (by the generated discs'
// frame code). Copies of generated discs, damaged on disk.
#include "../../cli/cli_run.h"
#include "../../dvd_input/dvd_input_support.h"
#include "disc/dvd_layout.h"
#include "dvd/title_model.h"
#include "disc/packs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

const char* const kVideoProfile = "Zune MPEG-4 320x240";

struct DiscCopy {
    testsupport::TempDir dir;
    fs::path disc;
    fs::path out = dir.path() / "out";

    explicit DiscCopy(const char* name, const std::string& folder = "disc")
        : disc(dir.path() / folder / "VIDEO_TS")
    {
        fs::create_directories(disc);
        fs::copy(std::string(VELMORA_BINARY_DIR) + "/discs/" + name + "/VIDEO_TS", disc, fs::copy_options::recursive);
        fs::create_directories(out);
    }
    // The name the program gives the output of title set 0, PGC `pgc`.
    std::string output(int pgc) const
    {
        return discVolumeLabel(disc.string() + "/") + "_000" + std::to_string(pgc) + ".mp4";
    }
    // With the automatic thread count, the pipelined run where the machine
    // has more than one processor, unless VELMORA_NAV_THREADS names another
    // count (1: the single loop).
    Outcome convert(std::vector<std::string> more = {}) const
    {
        const char* threads = std::getenv("VELMORA_NAV_THREADS");
        std::vector<std::string> args = {"convert", disc.string(), "--output", out.string(), "--profile",
                                         kVideoProfile, "--threads", threads ? threads : "0"};
        args.insert(args.end(), more.begin(), more.end());
        return runCli(args);
    }
};

// The pictures of an output file, decoded.
Delivered picturesOf(const fs::path& file)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0)
        return {};
    Delivered d = readAll(ctx);
    avformat_close_input(&ctx);
    return d;
}

// How far, in frames, the pictures of a file of the whole title stray from
// the source's: picture i should show frame i (same rate).
int worstOffset(const Delivered& d)
{
    int worst = 0;
    for (size_t i = 0; i < d.frameCodes.size(); ++i)
        worst = std::max(worst, d.frameCodes[i] < 0 ? 1000 : std::abs(d.frameCodes[i] - static_cast<int>(i)));
    return worst;
}

TEST(DamagedDiscCli, VobEndingEarlyIsAGapTheFileReadsOnOver)
{
    const struct {
        const char* what;
        const char* disc;
        size_t (*keepSectors)(const fs::path& disc); // of VTS_01_1.VOB
        std::vector<std::string> rows;
        int exitCode;
        std::vector<const char*> said;
    } cases[] = {
        {"one sector short", "one_chapter",
         [](const fs::path& d) { return static_cast<size_t>(fs::file_size(d / "VTS_01_1.VOB") / 2048 - 1); },
         {"--title", "0:0"}, 0,
         {"Finished encoding all files!", "_0000.mp4: 1 unreadable sector skipped near 00:00:0",
          "(from VTS_01_1.VOB, sector "}},
        // ntsc_multi's first title lies wholly before the cut, its second mostly after.
        {"cut inside the second title", "ntsc_multi",
         [](const fs::path& d) { return size_t{DvdDisc::open(d.string())->pgc(0, 1)->cells[0].firstSector} + 8; },
         {"--title", "0:0", "--title", "0:1"}, 3,
         {"_0001.mp4: shorter than its source", "unreadable sectors skipped near 00:00:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiscCopy copy(c.disc);
        fs::path vob = copy.disc / "VTS_01_1.VOB";
        fs::resize_file(vob, c.keepSectors(copy.disc) * 2048);
        Outcome o = copy.convert(c.rows);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        for (const char* text : c.said)
            EXPECT_NE(o.err.find(text), std::string::npos) << text << " not in\n" << o.err;
        EXPECT_EQ(o.err.find("input.avs"), std::string::npos) << o.err;
        Delivered first = picturesOf(copy.out / copy.output(0));
        EXPECT_GT(first.videoFrames, 0);
        EXPECT_LE(worstOffset(first), 2);
    }
}

TEST(DamagedDiscCli, EncryptedDiscFailsAtOnceSayingSo)
{
    DiscCopy copy("css_scrambled");
    Outcome o = copy.convert();
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_NE(o.err.find(copy.output(0) + ": This disc is encrypted (CSS). Install libdvdcss to convert it."),
              std::string::npos)
        << o.err;
    EXPECT_EQ(filesIn(copy.out), 0u);
}

TEST(DamagedDiscCli, FolderWithANewlineInItsNameConverts)
{
    DiscCopy copy("one_chapter", "two\nlines");
    Outcome o = copy.convert();
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(filesIn(copy.out), 1u);
}

// A title set neither of whose copies reads: its rows are missing, and the
// listing says so on standard error and in the JSON, whose standard output
// stays JSON.
TEST(DamagedDiscCli, UnreadableTitleSetIsReportedByTheListing)
{
    DiscCopy copy("two_sets");
    for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"})
        testsupport::writeFile(copy.disc / name, std::string(fs::file_size(copy.disc / name), 'Z'));
    const char* warning = "Title set 1 cannot be read: neither VTS_02_0.IFO nor VTS_02_0.BUP holds its tables";
    Outcome text = runCli({"list", copy.disc.string()});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.err.find(std::string("velmora-cli: warning: ") + warning), std::string::npos) << text.err;
    EXPECT_NE(text.out.find("Video[0000]"), std::string::npos);
    EXPECT_EQ(text.out.find("Video[0100]"), std::string::npos);
    Outcome json = runCli({"list", "--json", copy.disc.string()});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find(std::string("],\"warnings\":[\"") + warning), std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "\"]}\n");
    EXPECT_NE(json.err.find(warning), std::string::npos);
}

// An image makes libdvdread look for a CSS library and say so; that goes
// nowhere near standard output, which holds the JSON alone.
TEST(DamagedDiscCli, JsonListingOfAnImageIsJsonAlone)
{
    DiscCopy copy("ntsc_multi");
    fs::create_directories(copy.disc.parent_path() / "AUDIO_TS");
    fs::path image = copy.dir.path() / "film.iso";
    Outcome made = runCli({"-quiet", "-dvd-video", "-V", "FILM_2019", "-o", image.string(),
                           copy.disc.parent_path().string()},
                          nullptr, nullptr, "/usr/bin/genisoimage");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Outcome o = runCli({"list", "--json", image.string()});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.rfind("{\"titleSets\":[{\"titleSet\":0,", 0), 0u) << o.out;
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
    EXPECT_NE(o.out.find("\"output\":\"FILM_2019_0000.mp4\""), std::string::npos) << o.out;
}

// Pictures whose own timestamps are damaged, far from their VOBU's others,
// more than a second of them: the row fails, naming where the disc is
// damaged, and leaves no file.
TEST(DamagedDiscCli, MoreThanASecondOfMisplacedPicturesFailsTheRow)
{
    DiscCopy copy("ntsc_multi");
    fs::path vob = copy.disc / "VTS_01_1.VOB";
    std::string bytes = testsupport::readFile(vob);
    auto sector = [&](size_t n) { return reinterpret_cast<uint8_t*>(bytes.data() + n * 2048); };
    std::vector<size_t> timed; // the current VOBU's video packs with a timestamp
    auto damageVobu = [&] {
        // Three pictures of five or more, each seconds from any other.
        for (size_t i = 0; timed.size() >= 5 && i < 3; ++i)
            shiftTimestamps(sector(timed[i * 2]), static_cast<int64_t>(20 * (i + 1)) * 90000);
        timed.clear();
    };
    for (size_t n = 0; n * 2048 < bytes.size(); ++n) {
        PackStream pack = packStream(sector(n));
        int64_t pts = 0;
        if (pack.streamId == 0xBF)
            damageVobu();
        else if (pack.streamId == 0xE0 && packPts(sector(n), pts))
            timed.push_back(n);
    }
    damageVobu();
    testsupport::writeFile(vob, bytes);
    Outcome o = copy.convert({"--title", "0:0"});
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find(copy.output(0) + ": the disc is damaged near 00:00:00: "), std::string::npos) << o.err;
    EXPECT_EQ(filesIn(copy.out), 0u);
}

// Damaged NAV fields (start and end times, VOBU end, next-VOBU link) on a
// short title: no run takes more than twice the undamaged run's processor
// time (wall time swings with the machine's load), and
// none ends well with pictures more than a second from their place.
// VELMORA_NAV_ROUNDS sets the rounds (bench/nav_damage runs 50).
TEST(DamagedDiscCli, RandomNavDamageNeverEndsWellWithWrongPictures)
{
    DiscCopy copy("one_chapter");
    fs::path vob = copy.disc / "VTS_01_1.VOB";
    const std::string pristine = testsupport::readFile(vob);
    std::vector<size_t> navs;
    for (size_t n = 0; n * 2048 < pristine.size(); ++n)
        if (packStream(reinterpret_cast<const uint8_t*>(pristine.data() + n * 2048)).streamId == 0xBF)
            navs.push_back(n);
    ASSERT_FALSE(navs.empty());
    Outcome first = copy.convert();
    ASSERT_EQ(first.exitCode, 0);
    const double undamaged = first.cpuSeconds;

    const size_t fields[] = {45 + 12, 45 + 16, 1031 + 8, 1031 + 314}; // s_ptm, e_ptm, vobu_ea, next VOBU
    const char* rounds = std::getenv("VELMORA_NAV_ROUNDS");
    std::mt19937 rng(20);
    for (int round = 0, end = rounds ? std::atoi(rounds) : 3; round < end; ++round) {
        std::string bad = pristine;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
            size_t at = navs[rng() % navs.size()] * 2048 + fields[rng() % 4];
            uint32_t value = rng() % 4 == 0 ? 0x7FFFFFFF : static_cast<uint32_t>(rng());
            for (int b = 0; b < 4; ++b)
                bad[at + static_cast<size_t>(b)] = static_cast<char>(value >> (24 - 8 * b));
        }
        testsupport::writeFile(vob, bad);
        fs::remove_all(copy.out);
        fs::create_directories(copy.out);
        Outcome o = copy.convert();
        Delivered d = picturesOf(copy.out / copy.output(0));
        std::printf("round %d: exit %d, %.2f s of CPU (undamaged %.2f s), %d pictures, worst %d frames off\n",
                    round, o.exitCode, o.cpuSeconds, undamaged, d.videoFrames, worstOffset(d));
        EXPECT_LE(o.cpuSeconds, 2 * undamaged + 0.5) << "round " << round;
        if (o.exitCode == 0) {
            EXPECT_LE(worstOffset(d), 30) << "round " << round << ": pictures more than a second off";
        }
    }
}

} // namespace
