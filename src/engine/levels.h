// Profiles and levels that players read from a stream's header before they
// agree to play it: the MPEG-4 Part 2 Simple Profile level a stream fits, and
// what an H.264 profile and level given with -vprofile / -vlevel bind x264 to.
//
// Engine thread only; both work on an encoder context that output setup has
// configured (size, rate, bit rate, rate control) and not opened yet.
#pragma once

struct AVCodecContext;

// MPEG-4 Part 2 in Simple Profile (no B-frames, no quarter-pel) declares the
// lowest Simple Profile level its picture size, macroblock rate and bit rate
// fit, unless -vlevel named one; the library by itself declares level 1.
void declare_mpeg4_level(AVCodecContext* enc);

// x264 with a profile keeps the profile's limits (Baseline: no B-frames,
// CAVLC, no 8x8 transform) through its own profile rules; with a level its
// rate control keeps under the level's maximum bit rate and buffer, unless
// -maxrate set a rate of its own.
void bind_h264_profile_and_level(AVCodecContext* enc);
