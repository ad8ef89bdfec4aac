// Two profiles for the runner tests: a video profile as the example of the
// argument lists, and an MP3 profile with every tag text set.
#pragma once

#include "platform/text.h"
#include "profiles/profiles.h"

inline ProfileRecord videoProfile()
{
    ProfileRecord p{};
    copyText(p.type, "mp4");
    copyText(p.vcodec, "mpeg4");
    copyText(p.vbitrate, "768");
    copyText(p.framerate, "29.97");
    p.keepaspect = 1;
    copyText(p.size, "320x240");
    copyText(p.acodec, "mp3"); // a video profile's own audio codec is not passed
    copyText(p.abitrate, "128");
    copyText(p.achannel, "2 (Stereo)");
    p.achannelIndex = 1;
    copyText(p.samplerate, "44100");
    copyText(p.volume, "256");
    p.volumeLevel = 512;
    return p;
}

inline ProfileRecord audioProfile()
{
    ProfileRecord p = videoProfile();
    copyText(p.type, "mp3");
    copyText(p.acodec, "mp3");
    copyText(p.abitrate, "192");
    copyText(p.samplerate, "48000");
    p.info_flag = 1;
    copyText(p.info_title, "A Title");
    copyText(p.info_author, "An Author");
    copyText(p.info_comment, "A Comment");
    copyText(p.info_copyright, "(c) 2026");
    copyText(p.info_album, "An Album");
    copyText(p.info_year, "2026");
    copyText(p.info_genre, "Rock");
    return p;
}
