// The ID3v2.3 tag the engine puts at the start of an MP3. The library's mp3
// muxer writes ID3v2.4, which older players skip, and keeps a comment only
// as a user text frame (TXXX) that players do not show, so they fall back
// to ID3v1's 28 characters. This tag carries the comment as a COMM frame.
// Any thread; pure function of the metadata.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
}

// The whole tag (header and frames) for the output's texts: title, artist,
// album, genre, date (a four-digit year), track, copyright and comment.
// Texts are written as ISO-8859-1 where they can be, else as UTF-16 with a
// byte order mark; a text that is not UTF-8 is read as Latin-1. Empty when
// none of those texts is set.
std::vector<uint8_t> engine_id3v2_3_tag(const AVDictionary* metadata);
