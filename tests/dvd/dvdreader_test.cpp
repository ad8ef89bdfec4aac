/*
 * Opens generated DVD folders through one shared reader and compares the title sets, chapter
 * times, stream names and warnings it reports with the disc descriptions the folders were made
 * from, and with the lsdvd program. Because the reader is shared, a test first opens its disc and
 * then selects a title set; the per-title queries answer for that selection. Damage tests work on
 * temporary copies of a disc, so the generated ones stay as they are. They cover the fallback from
 * IFO to BUP, a title set lost in both, and folders that must be refused while the open disc stays
 * in use.
 */
#include "dvd/dvdreader.h"

#include "dvd_discs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The reader these tests query, as the session holds one for the program.
DvdReader reader;

long openDisc(const std::string& path)
{
    // data() gives a writable char* only on a non-const string, hence the copy; it lives only
    // until this function returns.
    std::string copy = path;
    return dvdreader_dvd_open(reader, copy.data(), 0, 0);
}

// Selects title set `index` on the shared reader and leaves it selected. A failed ASSERT here ends
// this call only, so the caller's loop goes on with its next title set.
void expectTitleSetMatches(const discs::TitleSet& set, int index)
{
    ASSERT_EQ(dvdreader_set_titleset(reader, index), 0);
    double frame = oneFrame(set);
    for (int j = 0; j < static_cast<int>(set.titles.size()); ++j) {
        SCOPED_TRACE("pgc " + std::to_string(j));
        const discs::Title& title = set.titles[static_cast<size_t>(j)];
        ASSERT_EQ(dvdreader_get_chapter_num(reader, j), static_cast<int>(title.chapters.size()));
        EXPECT_NEAR(dvdreader_get_pgc_time(reader, j), discs::seconds(set.standard, discs::titleFrames(title)), frame);
        // Expected starts are summed in whole frames and turned into seconds once per check, so
        // rounding doesn't build up. With chapters of 30 and 45 frames, the starts are frames 0
        // and 30, and a third chapter would start at frame 75.
        int framesBefore = 0;
        for (int k = 0; k < static_cast<int>(title.chapters.size()); ++k) {
            // Impossible start values: if the call left them alone, the start check below would
            // fail on -1.
            double start = -1, end = -1;
            EXPECT_EQ(dvdreader_get_chapter_time(reader, j, k, start, end), 0);
            int frames = discs::chapterFrames(title.chapters[static_cast<size_t>(k)]);
            EXPECT_NEAR(start, discs::seconds(set.standard, framesBefore), frame) << "chapter " << k;
            EXPECT_NEAR(end - start, discs::seconds(set.standard, frames), frame) << "chapter " << k;
            EXPECT_NEAR(dvdreader_get_chapter_length(reader, j, k), discs::seconds(set.standard, frames), frame);
            framesBefore += frames;
        }
        ASSERT_EQ(dvdreader_get_audio_num(reader, j), static_cast<int>(set.audio.size()));
        for (size_t a = 0; a < set.audio.size(); ++a)
            EXPECT_STREQ(dvdreader_get_audio_name(reader, j, static_cast<int>(a)), audioName(set.audio[a]).c_str());
        ASSERT_EQ(dvdreader_get_sub_num(reader, j), static_cast<int>(set.subtitles.size()));
        for (size_t s = 0; s < set.subtitles.size(); ++s)
            EXPECT_STREQ(dvdreader_get_sub_name(reader, j, static_cast<int>(s)), languageName(set.subtitles[s]));
    }
}

TEST(DvdReader, FiguresMatchEveryAuthoredDisc)
{
    for (const discs::Disc& disc : discs::catalogue()) {
        SCOPED_TRACE(disc.name);
        ASSERT_EQ(openDisc(discFolder(disc.name)), 0);
        // Room for 50 title sets: the table takes two slots for each, the numbers one.
        void* table[100];
        int numbers[50];
        dvdreader_get_all_variable(reader, table, numbers);
        ASSERT_EQ(dvdreader_get_titleset_num(reader), static_cast<int>(disc.titleSets.size()));
        for (int i = 0; i < static_cast<int>(disc.titleSets.size()); ++i) {
            SCOPED_TRACE("title set " + std::to_string(i));
            const discs::TitleSet& set = disc.titleSets[static_cast<size_t>(i)];
            // The slot holds a count stored as a pointer value, not an address to follow. Title
            // set 0 has its title count in slot 2, title set 1 in slot 4.
            EXPECT_EQ(reinterpret_cast<intptr_t>(table[2 * (i + 1)]), static_cast<intptr_t>(set.titles.size()));
            expectTitleSetMatches(set, i);
        }
    }
}

TEST(DvdReader, OpensTheFolderWithoutSlashAndTheDiscRoot)
{
    std::string folder = discFolder("two_sets");
    EXPECT_EQ(openDisc(folder.substr(0, folder.size() - 1)), 0);
    EXPECT_EQ(dvdreader_get_titleset_num(reader), 2);
    // The folder ends in a slash, so the first parent_path() only drops that:
    // ".../two_sets/VIDEO_TS/" becomes ".../two_sets/VIDEO_TS", and the second call gives
    // ".../two_sets", the disc root.
    EXPECT_EQ(openDisc(fs::path(folder).parent_path().parent_path().string() + "/"), 0);
    EXPECT_EQ(dvdreader_get_titleset_num(reader), 2);
}

TEST(DvdReader, QueriesOutOfRangeAnswerNothing)
{
    ASSERT_EQ(openDisc(discFolder("ntsc_multi")), 0);
    EXPECT_EQ(dvdreader_set_titleset(reader, 1), -1);
    EXPECT_EQ(dvdreader_set_titleset(reader, -1), -1);
    EXPECT_EQ(dvdreader_get_chapter_num(reader, 3), 0);
    EXPECT_EQ(dvdreader_get_pgc_time(reader, -1), 0.0);
    // Set to 7 so that the zeros checked below prove that the failing call wrote both values.
    double start = 7, end = 7;
    EXPECT_EQ(dvdreader_get_chapter_time(reader, 0, 3, start, end), -1);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 0.0);
    EXPECT_EQ(dvdreader_get_chapter_length(reader, 0, 3), 0.0);
    EXPECT_STREQ(dvdreader_get_audio_name(reader, 0, 2), "");
    EXPECT_STREQ(dvdreader_get_sub_name(reader, 0, 0), "");
    EXPECT_EQ(dvdreader_get_sub_num(reader, 9), 0);
}

// After the worker closes the reader at the end of a job, the next job's
// queries still answer for the same disc and title set.
TEST(DvdReader, SecondRunAfterCloseReopensTheLastDisc)
{
    ASSERT_EQ(openDisc(discFolder("two_sets")), 0);
    ASSERT_EQ(dvdreader_set_titleset(reader, 1), 0);
    // Title set 1 is selected rather than 0, so the queries after the close also show that the
    // selection comes back, not just the disc.
    double before = dvdreader_get_pgc_time(reader, 1);
    dvdreader_close_reader(reader);
    EXPECT_EQ(dvdreader_get_pgc_time(reader, 1), before);
    EXPECT_EQ(dvdreader_get_chapter_num(reader, 1), 2);
    EXPECT_EQ(dvdreader_get_titleset_num(reader), 2);
}

// Copies the contents of the disc's VIDEO_TS folder straight into `to`, without a VIDEO_TS level,
// so `to` itself is the folder to open. An existing `to` is fine, as with a fresh TempDir.
void copyDisc(const char* name, const fs::path& to)
{
    fs::create_directories(to);
    fs::copy(discFolder(name), to, fs::copy_options::recursive);
}

TEST(DvdReader, RefusesWhatIsNotADvdVideoFolderAndKeepsTheOpenDisc)
{
    TempDir tmp;
    fs::path empty = tmp.path() / "empty";
    fs::create_directories(empty);
    fs::path garbage = tmp.path() / "garbage";
    copyDisc("one_chapter", garbage);
    // Both the IFO and its backup are spoiled, as one good copy would be enough to open the disc.
    for (const char* ifo : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"})
        testsupport::writeFile(garbage / ifo, std::string(4096, 'x'));
    fs::path truncated = tmp.path() / "truncated";
    copyDisc("one_chapter", truncated);
    for (const char* ifo : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
        fs::resize_file(truncated / ifo, 300);

    // FIFOs in place of a disc part or of the disc: opening one would wait
    // for a writer for ever.
    std::vector<fs::path> fifos;
    for (const char* part : {"VTS_01_0.IFO", "VTS_01_1.VOB", "VIDEO_TS.BUP"}) {
        fs::path disc = tmp.path() / (std::string("fifo_") + part);
        copyDisc("one_chapter", disc);
        // mkfifo fails on a name that exists, so the copied file has to go first.
        fs::remove(disc / part);
        ASSERT_EQ(mkfifo((disc / part).c_str(), 0600), 0);
        fifos.push_back(disc);
    }
    fs::path fifoImage = tmp.path() / "image.iso";
    ASSERT_EQ(mkfifo(fifoImage.c_str(), 0600), 0);

    ASSERT_EQ(openDisc(discFolder("ntsc_multi")), 0);
    alarm(20); // a hang ends the test program rather than the suite's patience
    for (const fs::path& bad : {empty, garbage, truncated, tmp.path() / "missing", fifos[0], fifos[1], fifos[2]}) {
        EXPECT_EQ(openDisc(bad.string() + "/"), -1) << bad;
        // Three chapters are those of ntsc_multi, opened before the loop; a refused open must not
        // replace or close it.
        EXPECT_EQ(dvdreader_get_chapter_num(reader, 0), 3) << "the open disc stays";
    }
    EXPECT_EQ(openDisc(fifoImage.string()), -1);
    // Cancels the pending alarm, which would otherwise kill the program during a later test.
    alarm(0);
}

void fillWithGarbage(const fs::path& file)
{
    // Keeps the file's size, so only the contents can give the damage away.
    testsupport::writeFile(file, std::string(static_cast<size_t>(fs::file_size(file)), 'Z'));
}

// Zeroes `bytes` bytes of a title set's IFO from `from` bytes into its PGC table.
void zeroPgcTable(const fs::path& file, size_t from, size_t bytes)
{
    std::string ifo = testsupport::readFile(file);
    // Bytes 0xCC to 0xCF hold the table's position as a big-endian count of 2048-byte sectors: 00
    // 00 00 02 means byte 4096. The uint8_t casts keep bytes from 0x80 up from turning negative
    // where char is signed.
    size_t table = (size_t{uint8_t(ifo[0xCC])} << 24 | size_t{uint8_t(ifo[0xCD])} << 16 | size_t{uint8_t(ifo[0xCE])} << 8 |
                    uint8_t(ifo[0xCF])) * 2048;
    // Replaces as many bytes as it writes, so the file keeps its length as long as the range lies
    // inside it.
    ifo.replace(table + from, bytes, std::string(bytes, '\0'));
    testsupport::writeFile(file, ifo);
}

// A copy of two_sets with one IFO damaged in one way; its BUP is intact.
struct DamagedIfo {
    const char* what;
    // A plain function pointer, so the table's lambdas can't capture anything.
    void (*damage)(const fs::path& disc);
};

// Mostly IFO damage that the BUP must make up for. The last case turns it round: the BUP is
// spoiled and the IFO alone must do.
const DamagedIfo kDamagedIfos[] = {
    {"manager IFO garbage", [](const fs::path& d) { fillWithGarbage(d / "VIDEO_TS.IFO"); }},
    {"title set IFO garbage", [](const fs::path& d) { fillWithGarbage(d / "VTS_01_0.IFO"); }},
    {"title set IFO cut short", [](const fs::path& d) { fs::resize_file(d / "VTS_02_0.IFO", 300); }},
    {"title set IFO missing", [](const fs::path& d) { fs::remove(d / "VTS_02_0.IFO"); }},
    {"PGC table pointer past the IFO's end",
     [](const fs::path& d) {
         std::string ifo = testsupport::readFile(d / "VTS_02_0.IFO");
         // Sector 0x7F00 is byte 66,584,576. The explicit length 4 is needed because the text
         // begins with a zero byte and would otherwise give an empty string.
         ifo.replace(0xCC, 4, std::string("\x00\x00\x7F\x00", 4));
         testsupport::writeFile(d / "VTS_02_0.IFO", ifo);
     }},
    {"PGC table zeroed over 2 KB", [](const fs::path& d) { zeroPgcTable(d / "VTS_02_0.IFO", 0, 2048); }},
    // The PGCs behind the table's entries read as PGCs that play nothing.
    {"PGCs zeroed behind the table's entries", [](const fs::path& d) { zeroPgcTable(d / "VTS_02_0.IFO", 24, 1024); }},
    {"backup garbage, IFO intact", [](const fs::path& d) { fillWithGarbage(d / "VTS_02_0.BUP"); }},
};

TEST(DvdReader, DamagedIfoIsReadFromItsBackup)
{
    const discs::Disc& disc = discs::disc("two_sets");
    for (const DamagedIfo& c : kDamagedIfos) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage doesn't add up from one to the next.
        TempDir tmp;
        copyDisc("two_sets", tmp.path());
        c.damage(tmp.path());
        ASSERT_EQ(openDisc(tmp.path().string() + "/"), 0);
        ASSERT_EQ(dvdreader_get_titleset_num(reader), 2);
        for (int i = 0; i < 2; ++i)
            expectTitleSetMatches(disc.titleSets[static_cast<size_t>(i)], i);
        // Falling back to the backup is silent; a warning is for a title set that is lost.
        EXPECT_TRUE(dvdreader_get_warnings(reader).empty());
    }
}

// A title set that neither copy gives is left out; the others list.
TEST(DvdReader, TitleSetWithoutAReadableCopyIsLeftOut)
{
    const discs::Disc& disc = discs::disc("two_sets");
    for (int bad = 0; bad < 2; ++bad) {
        SCOPED_TRACE(bad);
        TempDir tmp;
        copyDisc("two_sets", tmp.path());
        // File names count title sets from 1, the reader from 0: bad = 0 spoils VTS_01_0.
        std::string stem = "VTS_0" + std::to_string(bad + 1) + "_0";
        fillWithGarbage(tmp.path() / (stem + ".IFO"));
        fillWithGarbage(tmp.path() / (stem + ".BUP"));
        ASSERT_EQ(openDisc(tmp.path().string() + "/"), 0);
        void* table[100];
        int numbers[50];
        dvdreader_get_all_variable(reader, table, numbers);
        // The lost title set keeps its place with a count of 0, so the other one isn't renumbered.
        ASSERT_EQ(dvdreader_get_titleset_num(reader), 2);
        EXPECT_EQ(numbers[bad], 0);
        EXPECT_EQ(dvdreader_set_titleset(reader, bad), -1);
        expectTitleSetMatches(disc.titleSets[static_cast<size_t>(1 - bad)], 1 - bad);
        std::vector<std::string> warnings = dvdreader_get_warnings(reader);
        ASSERT_EQ(warnings.size(), 1u);
        // rfind with position 0 tests for a prefix; the reason after the bracket is left
        // unchecked. The message uses the reader's number beside the file's: "Title set 1" goes
        // with VTS_02_0.
        EXPECT_EQ(warnings[0].rfind("Title set " + std::to_string(bad) + " cannot be read: neither " + stem +
                                        ".IFO nor " + stem + ".BUP holds its tables (",
                                    0),
                  0u)
            << warnings[0];
    }
}

// One title as lsdvd prints it, with the lengths kept as text until lsdvdSeconds() converts them.
struct LsdvdTitle {
    std::string length;
    std::vector<std::string> chapters;
    int audio = 0;
    int subtitles = 0;
};

// lsdvd's report on `folder`, run without a shell.
FILE* lsdvdReport(const std::string& folder, pid_t& pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes into the pipe and its error messages to /dev/null, so only the
    // report is parsed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string path = folder;
    char name[] = "lsdvd", option[] = "-x";
    char* argv[] = {name, option, path.data(), nullptr};
    int rc = posix_spawnp(&pid, "lsdvd", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or reading would never reach the end of the report.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return nullptr;
    }
    // The caller closes the stream and waits for `pid`.
    return fdopen(fds[0], "r");
}

// Returns an empty list if lsdvd can't be started, which makes the comparing test fail at its
// first title rather than pass unchecked.
std::vector<LsdvdTitle> lsdvdTitles(const std::string& folder)
{
    pid_t pid = 0;
    FILE* report = lsdvdReport(folder, pid);
    std::vector<LsdvdTitle> titles;
    if (!report)
        return titles;
    static const std::regex title(R"(^Title: \d+, Length: (\S+) Chapters: \d+, Cells: \d+, Audio streams: (\d+), Subpictures: (\d+))");
    static const std::regex chapter(R"(^\s+Chapter: \d+, Length: (\S+),)");
    char line[1024];
    std::cmatch m;
    while (fgets(line, sizeof line, report)) {
        // A title line opens a new entry, and the chapter lines after it go to that entry; a
        // chapter line before the first title is ignored.
        if (std::regex_search(line, m, title))
            titles.push_back({m[1], {}, std::stoi(m[2]), std::stoi(m[3])});
        else if (std::regex_search(line, m, chapter) && !titles.empty())
            titles.back().chapters.push_back(m[1]);
    }
    fclose(report);
    // Waits only after the report is read to its end: waiting first could hang both sides once the
    // pipe was full. It also leaves no zombie process.
    waitpid(pid, nullptr, 0);
    return titles;
}

// lsdvd prints hh:mm:ss.mmm.
double lsdvdSeconds(const std::string& t)
{
    int h = 0, m = 0;
    double s = 0;
    // "00:01:15.500" gives 0, 1 and 15.5, so 75.5 seconds.
    std::sscanf(t.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

TEST(DvdReader, AgreesWithLsdvdOnEveryDisc)
{
    for (const discs::Disc& disc : discs::catalogue()) {
        SCOPED_TRACE(disc.name);
        std::vector<LsdvdTitle> titles = lsdvdTitles(discFolder(disc.name));
        ASSERT_EQ(openDisc(discFolder(disc.name)), 0);
        // lsdvd numbers titles through the whole disc, the reader within each title set, so `t`
        // runs on across the title sets.
        size_t t = 0;
        for (int i = 0; i < dvdreader_get_titleset_num(reader); ++i) {
            dvdreader_set_titleset(reader, i);
            for (int j = 0; j < static_cast<int>(disc.titleSets[static_cast<size_t>(i)].titles.size()); ++j, ++t) {
                // Stops the test before a short lsdvd list is indexed past its end; the check
                // after the loops catches a list that is too long.
                ASSERT_LT(t, titles.size());
                const LsdvdTitle& l = titles[t];
                EXPECT_NEAR(lsdvdSeconds(l.length), dvdreader_get_pgc_time(reader, j), 0.002);
                ASSERT_EQ(static_cast<int>(l.chapters.size()), dvdreader_get_chapter_num(reader, j));
                for (int k = 0; k < dvdreader_get_chapter_num(reader, j); ++k) {
                    double start = 0, end = 0;
                    dvdreader_get_chapter_time(reader, j, k, start, end);
                    EXPECT_NEAR(lsdvdSeconds(l.chapters[static_cast<size_t>(k)]), end - start, 0.002);
                }
                EXPECT_EQ(l.audio, dvdreader_get_audio_num(reader, j));
                EXPECT_EQ(l.subtitles, dvdreader_get_sub_num(reader, j));
            }
        }
        EXPECT_EQ(t, titles.size());
    }
}

} // namespace
