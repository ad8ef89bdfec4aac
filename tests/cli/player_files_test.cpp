// The shipped profiles write files the named players play: H.264 in the
// profile and level of the device, read back from the stream's parameter
// sets; MPEG-4 Part 2 declaring the Simple Profile level it fits; and every
// MP4, M4A and .aac file with its index (moov) ahead of its media data.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The first chapter of ntsc_multi converted with `profile`, once per test
// program; the file's bytes.
const std::string& converted(const std::string& profile)
{
    static testsupport::TempDir dir;
    static std::map<std::string, std::string> files;
    auto [it, added] = files.try_emplace(profile);
    if (!added)
        return it->second;
    std::filesystem::path out = dir.path() / std::to_string(files.size());
    std::filesystem::create_directories(out);
    Outcome o = runCli({"convert", kDiscs + "ntsc_multi/VIDEO_TS", "--output", out.string(), "--profile", profile,
                        "--chapter", "0:0:1"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    if (filesIn(out) == 1)
        it->second = testsupport::readFile(std::filesystem::directory_iterator(out)->path());
    return it->second;
}

std::string topLevelBoxes(const std::string& file, size_t count)
{
    std::string names;
    for (size_t at = 0; at + 8 <= file.size() && count--;) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
        size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        names += file.substr(at + 4, 4) + " ";
        if (size < 8)
            break;
        at += size;
    }
    return names;
}

// Exp-Golomb reading of a parameter set's first fields.
struct Bits {
    const unsigned char* data;
    size_t bit = 0;
    int next()
    {
        int b = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    }
    unsigned ue()
    {
        int zeros = 0;
        while (!next())
            ++zeros;
        unsigned v = 1;
        while (zeros--)
            v = v << 1 | unsigned(next());
        return v - 1;
    }
};

struct H264Header {
    int profile = -1, constraints = 0, level = -1;
    bool cabac = false;
};

// The SPS and PPS of the file's avcC box.
H264Header h264Header(const std::string& file)
{
    H264Header h;
    size_t at = file.find("avcC");
    if (at == std::string::npos || at + 12 > file.size())
        return h;
    const auto* c = reinterpret_cast<const unsigned char*>(file.data() + at + 4);
    const size_t spsLength = size_t(c[6]) << 8 | c[7];
    const unsigned char* sps = c + 8;
    h.profile = sps[1];
    h.constraints = sps[2];
    h.level = sps[3];
    const unsigned char* pps = sps + spsLength + 3; // count, then two length bytes
    Bits bits{pps + 1};
    bits.ue(); // pic_parameter_set_id
    bits.ue(); // seq_parameter_set_id
    h.cabac = bits.next();
    return h;
}

// Whether any video packet is shown at another time than it is decoded
// (B-frames).
bool reordersPictures(const std::string& file, const std::string& path)
{
    testsupport::writeFile(path, file);
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return true;
    AVPacket* pkt = av_packet_alloc();
    bool reorders = false;
    while (av_read_frame(ic, pkt) >= 0) {
        reorders = reorders || (ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                pkt->pts != pkt->dts);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return reorders;
}

TEST(PlayerFiles, ShippedH264ProfilesWriteTheirDevicesProfileAndLevel)
{
    struct Row {
        const char* profile;
        int profileIdc, level;
        bool mainDecodable, cabac, reorders; // constraint_set1; with Baseline: Constrained Baseline
    };
    const Row rows[] = {
        {"Zune H.264 320x240", 66, 30, true, false, false},
        {"Phone H.264 640x360", 77, 31, true, true, true},
        {"Tablet H.264 640x360 (high quality)", 100, 31, false, true, true},
    };
    testsupport::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        const std::string& file = converted(row.profile);
        H264Header h = h264Header(file);
        EXPECT_EQ(h.profile, row.profileIdc);
        EXPECT_EQ(h.level, row.level);
        EXPECT_EQ((h.constraints & 0x40) != 0, row.mainDecodable);
        EXPECT_EQ(h.cabac, row.cabac);
        EXPECT_EQ(reordersPictures(file, dir.file("probe.mp4")), row.reorders);
    }
}

// profile_and_level_indication in the visual object sequence header.
TEST(PlayerFiles, Mpeg4DeclaresTheSimpleProfileLevelItFits)
{
    const std::pair<const char*, int> rows[] = {
        {"Zune MPEG-4 320x240", 0x04},                  // 768 kbit/s: level 4a
        {"Player MPEG-4 320x240 (small files)", 0x03}, // 384 kbit/s at 14.985: level 3
    };
    for (const auto& [profile, level] : rows) {
        const std::string& file = converted(profile);
        size_t at = file.find(std::string("\0\0\1\xB0", 4));
        ASSERT_NE(at, std::string::npos) << profile;
        EXPECT_EQ(static_cast<unsigned char>(file[at + 4]), level) << profile;
    }
}

TEST(PlayerFiles, EveryMp4M4aAndAacFileHasItsIndexFirst)
{
    for (const char* profile : {"Zune MPEG-4 320x240", "Zune H.264 320x240", "M4A 128 kbit/s", "AAC 128 kbit/s"})
        EXPECT_EQ(topLevelBoxes(converted(profile), 2), "ftyp moov ") << profile;
}

} // namespace
