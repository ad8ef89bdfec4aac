// The DVD-shaped inputs of the engine tests by name, so that a test says
// which disc picture it converts instead of spelling out its numbers. Each
// returns a MediaFixture (media_fixture.h) that a test may still adjust.
#pragma once

#include "media_fixture.h"

namespace presets {

// NTSC 16:9 as a DVD stores it: 720x480 with 32:27 pixels at 29.97
// frames/s, with 5.1 AC-3.
inline MediaFixture ntscWide(int frames = 2)
{
    MediaFixture f;
    f.width = 720;
    f.height = 480;
    f.sample_aspect = {32, 27};
    f.frame_rate = {30000, 1001};
    f.frames = frames;
    f.audio_codec = AV_CODEC_ID_AC3;
    f.channels = 6;
    return f;
}

// NTSC 4:3: 720x480 with 8:9 pixels at 29.97 frames/s, stereo AC-3.
inline MediaFixture ntscStandard(int frames = 30)
{
    MediaFixture f = ntscWide(frames);
    f.sample_aspect = {8, 9};
    f.channels = 2;
    return f;
}

// NTSC half D1: 352x240 with 10:11 pixels, 5.1 AC-3 at 48 kHz.
inline MediaFixture ntscHalfD1(int frames = 10)
{
    MediaFixture f = ntscWide(frames);
    f.width = 352;
    f.height = 240;
    f.sample_aspect = {10, 11};
    f.sample_rate = 48000;
    return f;
}

// A picture without sound.
inline MediaFixture silent(MediaFixture f)
{
    f.audio_codec = AV_CODEC_ID_NONE;
    return f;
}

} // namespace presets
