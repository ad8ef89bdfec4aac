/*
 * Fits encoder contexts to level tables in two directions: MPEG-4 Part 2 derives a level from the
 * stream's numbers, H.264 derives rate limits from a level already chosen. Both functions return
 * without changes for other codecs.
 */
#include "engine/levels.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

struct Mpeg4Level {
    int indication; // profile_and_level_indication of Simple Profile
    int64_t frame_macroblocks, macroblocks_per_second, kbit_per_second;
};

// ISO/IEC 14496-2 Annex N, Simple Profile (levels 0 and 0b are subsets of 1).
constexpr Mpeg4Level kSimpleLevels[] = {
    {1, 99, 1485, 64},          {2, 396, 5940, 128},     {3, 396, 11880, 384},
    {4, 1200, 36000, 4000},     {5, 1620, 40500, 8000},  {6, 3600, 108000, 12000},
};

struct H264Level {
    int idc;
    int64_t max_kbit_per_second, max_buffer_kbit; // Baseline and Main; High has 5/4 of both
};

// ITU-T H.264 Table A-1.
constexpr H264Level kH264Levels[] = {
    {10, 64, 175},        {9, 128, 350},        {11, 192, 500},       {12, 384, 1000},
    {13, 768, 2000},      {20, 2000, 2000},     {21, 4000, 4000},     {22, 4000, 4000},
    {30, 10000, 10000},   {31, 14000, 14000},   {32, 20000, 20000},   {40, 20000, 25000},
    {41, 50000, 62500},   {42, 50000, 62500},   {50, 135000, 135000}, {51, 240000, 240000},
    {52, 240000, 240000},
};

const char* x264_profile_name(int profile)
{
    switch (profile) {
    case FF_PROFILE_H264_BASELINE:
    case FF_PROFILE_H264_CONSTRAINED_BASELINE: return "baseline";
    case FF_PROFILE_H264_MAIN: return "main";
    case FF_PROFILE_H264_HIGH: return "high";
    default: return nullptr;
    }
}

// Rounds up to whole blocks of 16: 1080 lines take 68.
int64_t macroblocks(int size)
{
    return (int64_t(size) + 15) / 16;
}

} // namespace

// Tries the levels from the lowest and keeps the first whose three limits all hold. 352x288 at 25
// pictures and 300 kbit/s has 396 macroblocks, 9900 a second, and gets level 3. When none fits,
// the level stays unset.
void declare_mpeg4_level(AVCodecContext* enc)
{
    const bool simple = enc->max_b_frames <= 0 && !(enc->flags & AV_CODEC_FLAG_QPEL) &&
                        (enc->profile == FF_PROFILE_UNKNOWN || enc->profile == FF_PROFILE_MPEG4_SIMPLE);
    if (enc->codec_id != AV_CODEC_ID_MPEG4 || enc->level != FF_LEVEL_UNKNOWN || !simple ||
        enc->framerate.num <= 0 || enc->framerate.den <= 0)
        return;
    const int64_t frame = macroblocks(enc->width) * macroblocks(enc->height);
    const double rate = double(frame) * av_q2d(enc->framerate);
    // The larger of average and peak rate counts, rounded up, so 64001 bit/s does not pass as 64
    // kbit/s.
    const int64_t kbit = (std::max<int64_t>(enc->bit_rate, enc->rc_max_rate) + 999) / 1000;
    for (const Mpeg4Level& l : kSimpleLevels)
        if (frame <= l.frame_macroblocks && rate <= double(l.macroblocks_per_second) && kbit <= l.kbit_per_second) {
            enc->level = l.indication;
            return;
        }
}

void bind_h264_profile_and_level(AVCodecContext* enc)
{
    if (enc->codec_id != AV_CODEC_ID_H264 || !enc->priv_data)
        return;
    // A profile without a name in x264's terms is not passed on.
    if (const char* name = x264_profile_name(enc->profile))
        av_opt_set(enc->priv_data, "profile", name, 0);
    if (enc->rc_max_rate > 0)
        return;
    // An unset or unlisted level matches no row and leaves rate control as it is.
    const auto level = std::find_if(std::begin(kH264Levels), std::end(kH264Levels),
                                    [enc](const H264Level& l) { return l.idc == enc->level; });
    if (level == std::end(kH264Levels))
        return;
    // Counting in quarters keeps the 5/4 of High in whole numbers: level 30 gives 12500000 bit/s.
    const int64_t high = enc->profile == FF_PROFILE_H264_HIGH ? 5 : 4; // quarters
    const int64_t buffer = level->max_buffer_kbit * 1000 * high / 4;
    enc->rc_max_rate = level->max_kbit_per_second * 1000 * high / 4;
    // A buffer size given by the user is kept if it is smaller than the level's, else the level's
    // applies.
    enc->rc_buffer_size = int(enc->rc_buffer_size > 0 ? std::min<int64_t>(enc->rc_buffer_size, buffer) : buffer);
    // Rate control starts with the buffer three quarters full.
    enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
}
