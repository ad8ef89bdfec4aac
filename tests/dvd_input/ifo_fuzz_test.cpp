// Corrupted copies of a disc's IFO files through the DVD reader and the DVD
// input, and of its VOB through the DVD input: every copy is refused or read
// to an end, never a crash or a hang.
#include "dvd_input_support.h"

#include "dvd/dvdreader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// The reader these tests query, as the session holds one for the program.
DvdReader reader;

// VELMORA_FUZZ_ROUNDS and VELMORA_FUZZ_SEED make longer runs by hand.
int fuzzRounds(int fallback)
{
    const char* rounds = std::getenv("VELMORA_FUZZ_ROUNDS");
    return rounds ? std::atoi(rounds) : fallback;
}

unsigned fuzzSeed(unsigned fallback)
{
    const char* seed = std::getenv("VELMORA_FUZZ_SEED");
    return seed ? static_cast<unsigned>(std::atoi(seed)) : fallback;
}

// Every query the program makes of an opened disc.
void walkReader()
{
    void* table[100];
    int numbers[50];
    dvdreader_get_all_variable(reader, table, numbers);
    for (int i = 0; i < dvdreader_get_titleset_num(reader) && i < 50; ++i) {
        dvdreader_set_titleset(reader, i);
        for (int j = 0; j < numbers[i]; ++j) {
            dvdreader_get_pgc_time(reader, j);
            for (int k = 0; k < dvdreader_get_chapter_num(reader, j); ++k) {
                double start = 0, end = 0;
                dvdreader_get_chapter_time(reader, j, k, start, end);
            }
            for (int a = 0; a < dvdreader_get_audio_num(reader, j); ++a)
                dvdreader_get_audio_name(reader, j, a);
            for (int s = 0; s < dvdreader_get_sub_num(reader, j); ++s)
                dvdreader_get_sub_name(reader, j, s);
        }
    }
}

// Flips bytes, mostly in the tables at the start, or cuts the file short.
std::string corrupt(std::string bytes, std::mt19937& rng)
{
    if (rng() % 8 == 0)
        return bytes.substr(0, rng() % bytes.size());
    int flips = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < flips; ++i) {
        size_t limit = rng() % 2 ? std::min<size_t>(bytes.size(), 2048) : bytes.size();
        bytes[rng() % limit] = static_cast<char>(rng());
    }
    return bytes;
}

struct Outcome {
    int opened = 0;
    int refused = 0;
    int inputOpened = 0;
    int readErrors = 0;
};

TEST(IfoFuzz, CorruptedIfoCopiesAreRefusedOrReadSafely)
{
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    fs::create_directories(disc);
    fs::copy(discFolder("ntsc_multi"), disc, fs::copy_options::recursive);
    const char* ifos[] = {"VIDEO_TS.IFO", "VTS_01_0.IFO"};
    std::string pristine[] = {testsupport::readFile(disc / ifos[0]), testsupport::readFile(disc / ifos[1])};

    std::mt19937 rng(fuzzSeed(20261221));
    Outcome outcome;
    for (int round = 0, end = fuzzRounds(300); round < end; ++round) {
        size_t which = rng() % 2;
        std::string bad = corrupt(pristine[which], rng);
        // Mostly the backup copy gets the same damage; else the disc reads from it.
        bool backupIntact = rng() % 4 == 0;
        for (const char* ext : {".IFO", ".BUP"})
            if (!backupIntact || std::string(ext) == ".IFO")
                testsupport::writeFile(disc / (fs::path(ifos[which]).stem().string() + ext), bad);

        std::string folder = disc.string() + "/";
        if (dvdreader_dvd_open(reader, folder.data(), 0, 0) == 0) {
            ++outcome.opened;
            walkReader();
        } else {
            ++outcome.refused;
            EXPECT_FALSE(backupIntact) << "round " << round << ": the intact backup was not read";
        }
        place.describe(folder, 0, static_cast<int>(rng() % 3), static_cast<int>(rng() % 2), 0, 30);
        AVFormatContext* ctx = nullptr;
        if (place.open(&ctx) == 0) {
            ++outcome.inputOpened;
            AVPacket* pkt = av_packet_alloc();
            int rc = 0;
            for (int n = 0; n < 5000 && (rc = av_read_frame(ctx, pkt)) >= 0; ++n)
                av_packet_unref(pkt);
            outcome.readErrors += rc != AVERROR_EOF;
            av_packet_free(&pkt);
            place.close(&ctx);
        }
        for (const char* ext : {".IFO", ".BUP"})
            testsupport::writeFile(disc / (fs::path(ifos[which]).stem().string() + ext), pristine[which]);
    }
    RecordProperty("opened", outcome.opened);
    RecordProperty("refused", outcome.refused);
    RecordProperty("input_opened", outcome.inputOpened);
    std::printf("opened %d, refused %d, input opened %d, read errors %d\n", outcome.opened, outcome.refused,
                outcome.inputOpened, outcome.readErrors);
    EXPECT_GT(outcome.opened, 0);
    EXPECT_GT(outcome.refused, 0);
}

struct FuzzRange {
    int pgc;
    double start, end;
};

// Every chapter of every PGC of title set 0, and every whole PGC.
std::vector<FuzzRange> rangesOf(std::string folder)
{
    std::vector<FuzzRange> ranges;
    if (dvdreader_dvd_open(reader, folder.data(), 0, 0) != 0)
        return ranges;
    void* table[100];
    int numbers[50];
    dvdreader_get_all_variable(reader, table, numbers);
    dvdreader_set_titleset(reader, 0);
    for (int j = 0; j < numbers[0]; ++j) {
        ranges.push_back({j, 0, dvdreader_get_pgc_time(reader, j)});
        for (int k = 0; k < dvdreader_get_chapter_num(reader, j); ++k) {
            double start = 0, end = 0;
            dvdreader_get_chapter_time(reader, j, k, start, end);
            ranges.push_back({j, start, end});
        }
    }
    dvdreader_close_reader(reader);
    return ranges;
}

// Damaged packs (NAV links, PES lengths, timestamps, audio headers) in the
// title's VOB, of cells apart and of a joined title (whose audio is cut).
void corruptVobPacks(const char* name)
{
    SCOPED_TRACE(name);
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    fs::create_directories(disc);
    fs::copy(discFolder(name), disc, fs::copy_options::recursive);
    std::vector<FuzzRange> ranges = rangesOf(disc.string() + "/");
    ASSERT_FALSE(ranges.empty());
    std::string pristine = testsupport::readFile(disc / "VTS_01_1.VOB");
    size_t sectors = pristine.size() / 2048;
    std::mt19937 rng(fuzzSeed(1221));
    int ends = 0, rounds = fuzzRounds(60);
    for (int round = 0; round < rounds; ++round) {
        std::string bad = pristine;
        for (int i = 0; i < 200; ++i) {
            // Mostly the headers at the start of a pack, where the parsing is.
            size_t at = (rng() % sectors) * 2048 + (rng() % 2 ? rng() % 64 : rng() % 2048);
            bad[at] = static_cast<char>(rng());
        }
        testsupport::writeFile(disc / "VTS_01_1.VOB", bad);
        const FuzzRange& r = ranges[rng() % ranges.size()];
        place.describe(disc.string() + "/", 0, r.pgc, static_cast<int>(rng() % 2), r.start, r.end);
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(place.open(&ctx), 0);
        AVPacket* pkt = av_packet_alloc();
        int rc = 0;
        for (int n = 0; n < 20000 && (rc = av_read_frame(ctx, pkt)) >= 0; ++n)
            av_packet_unref(pkt);
        ends += rc == AVERROR_EOF;
        av_packet_free(&pkt);
        place.close(&ctx);
    }
    EXPECT_EQ(ends, rounds);
}

TEST(IfoFuzz, CorruptedVobPacksAreReadToAnEnd)
{
    for (const char* name : {"ntsc_multi", "joined_pal_open"})
        corruptVobPacks(name);
}

} // namespace
