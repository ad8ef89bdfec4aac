// The generated test discs. The build writes each one once to
// <build>/discs/<name>/VIDEO_TS/ (tests: VELMORA_BINARY_DIR "/discs/<name>/VIDEO_TS/").
// This table is what the generator authors, so tests can check what a reader
// finds against it. Everything counts from 0 where the program counts from 0.
//
//  ntsc_multi      one title set, NTSC 720x480 4:3, three titles
//                  audio 0 English AC-3 2ch 440 Hz, audio 1 French MPEG 2ch 660 Hz
//                  title 0: chapters 60, 90, 45 frames; title 1: 75, 60; title 2: 45, 45, 30
//  pal_wide_subs   one title set, PAL 720x576 16:9, one title
//                  audio 0 German AC-3 5.1 550 Hz; subtitles 0 English, 1 French
//                  title 0: chapters 50, 50, 25 frames
//  two_sets        title set 0: NTSC 720x480 16:9, audio 0 English AC-3 2ch 880 Hz,
//                               title 0: chapters 60, 60
//                  title set 1: NTSC 720x480 4:3, audio 0 Spanish MPEG 2ch 1000 Hz,
//                               audio 1 English AC-3 5.1 330 Hz,
//                               title 0: chapter 90; title 1: chapters 45, 45
//  one_chapter     one title set, NTSC 720x480 4:3, audio 0 English AC-3 2ch 440 Hz
//                  title 0: one chapter of two cells (60 + 45 frames)
//  no_audio        one title set, NTSC 720x480 16:9, no audio, title 0: chapter 30
//  joined_ntsc     one title set, NTSC 720x480 4:3, joined, closed GOPs
//                  audio 0 English AC-3 2ch 440 Hz, audio 1 French MPEG 2ch 660 Hz
//                  title 0: chapters 39, 65, 46 frames
//  joined_pal_open one title set, PAL 720x576 16:9, joined, open GOPs
//                  audio 0 German MPEG 2ch 550 Hz, audio 1 English AC-3 5.1 330 Hz
//                  title 0: chapters 46, 48, 36 frames
//  joined_lpcm     one title set, NTSC 720x480 16:9, joined, open GOPs
//                  audio 0 English LPCM 2ch 880 Hz; title 0: chapters 43, 60, 45 frames
//  lpcm_subs       one title set, NTSC 720x480 4:3, audio 0 English LPCM 2ch 440 Hz,
//                  subtitle 0 English; title 0: chapter 30 frames
//  wide_mapped_subs one title set, PAL 720x576 16:9, audio 0 German AC-3 2ch 550 Hz,
//                  subtitles 0 English, 1 French, whose wide display shows substream 1
//                  and 0 (the other's pictures); title 0: chapter 25 frames
//  interlaced      one title set, NTSC 720x480 16:9, interlaced, audio 0 English
//                  AC-3 2ch 440 Hz; title 0: chapter 45 frames
//  clicks          title set 0: NTSC 720x480 4:3, joined, closed GOPs, audio 0
//                               English AC-3 2ch clicks, title 0: chapters 65, 91
//                  title set 1: PAL 720x576 16:9, joined, closed GOPs, audio 0
//                               English AC-3 2ch clicks, title 0: chapters 50, 125
//  css_scrambled   one title set, NTSC 720x480 4:3, audio 0 English AC-3 2ch 440 Hz,
//                  title 0: chapter 30 frames; its packs scrambled (see Disc::scrambled)
//
// Audio track n is carried in substream n of its codec (AC-3 0x80 + n, MPEG
// 0xC0 + n, LPCM 0xA0 + n); the reader names them "English AC-3 2ch",
// "German AC-3 6ch", ... Every cell is its own file whose clock starts again
// at the same time, so each cell after the first begins with a clock jump on
// the disc; GOPs are closed and each is one VOBU. A joined title set is
// authored as pressed discs are: each title is one stream with one clock,
// cut into cells at GOP starts, so the audio of a cell's last pictures lies
// in the next cell (it is muxed ahead of the pictures). Its GOPs are closed
// or open (leading B-pictures that need the GOP before). Chapters start at
// GOP starts: closed GOPs hold 13 (NTSC) or 10 (PAL) frames; open ones 15 or
// 12, but the first 13 or 10. Title k is PGC k of its title set.
// Video: a grey field with a light 8-pixel border at the picture's edges and a
// white 48x48 square that steps 6 pixels right per frame (wrapping) and one row
// of 40 pixels down per second of the title, so its place shows the time.
// An interlaced title set's pictures are coded as interlaced frames whose two
// fields show different moments: its square moves 24 pixels right per frame,
// 12 from the top field (even lines) to the bottom field (odd lines).
// Subtitles: substream s carries subtitleEvents(s) in every cell (times from the
// cell's start). Audio: a sine tone at the track's frequency on every channel;
// a track of tone 0 carries clicks instead (clicks.h), one with every 10th
// picture of the title.
#pragma once

#include <string_view>
#include <vector>

namespace discs {

enum class Standard { Ntsc, Pal };
enum class AudioCodec { Ac3, Mpeg, Lpcm };

struct AudioTrack {
    AudioCodec codec;
    int channels;
    int toneHz;
    const char* language; // ISO 639-1 code, as authored
};

struct Title {
    // Each chapter's frames; a chapter with several entries in `cells` is
    // one chapter made of that many cells.
    std::vector<std::vector<int>> chapters;
};

struct TitleSet {
    Standard standard;
    bool wide; // 16:9, else 4:3
    std::vector<AudioTrack> audio;
    std::vector<const char*> subtitles; // languages
    std::vector<Title> titles;
    bool joined = false;   // each title one stream, see above
    bool openGops = false; // joined title sets only
    // The substream each subtitle stream shows on a wide display; empty: its own.
    std::vector<int> wideSubtitles = {};
    // Interlaced pictures, top field first, each field drawn at its own
    // moment (see below).
    bool interlaced = false;
};

struct Disc {
    const char* name;
    std::vector<TitleSet> titleSets;
    // Its title VOBs' video and audio packs scrambled, as an encrypted (CSS)
    // disc reads without a CSS library: PES scrambling bits set, payload garbled.
    bool scrambled = false;
};

inline int frameRateNum(Standard s) { return s == Standard::Ntsc ? 30000 : 25; }
inline int frameRateDen(Standard s) { return s == Standard::Ntsc ? 1001 : 1; }
inline int width() { return 720; }
inline int height(Standard s) { return s == Standard::Ntsc ? 480 : 576; }

inline double seconds(Standard s, int frames)
{
    return frames * static_cast<double>(frameRateDen(s)) / frameRateNum(s);
}

// One subtitle: a filled box of one opaque colour on a transparent picture.
struct SubtitleEvent {
    double start; // seconds from the cell's start
    double end;   // < 0: none, it lasts until the next
    int x, y, w, h;
    unsigned char r, g, b;
};

// Substream 0: a white bar in the lower third from 0.2 s to 1.0 s. Substream
// 1: a yellow box at the top left from 0.3 s without an end, then one at the
// top right from 0.7 s to 0.9 s.
inline std::vector<SubtitleEvent> subtitleEvents(int substream, Standard s)
{
    if (substream == 0)
        return {{0.2, 1.0, 160, height(s) * 2 / 3, 400, 40, 255, 255, 255}};
    return {{0.3, -1, 64, 64, 160, 48, 255, 255, 0}, {0.7, 0.9, 496, 64, 160, 48, 255, 255, 0}};
}

inline int chapterFrames(const std::vector<int>& cells)
{
    int total = 0;
    for (int f : cells)
        total += f;
    return total;
}

inline int titleFrames(const Title& t)
{
    int total = 0;
    for (const auto& c : t.chapters)
        total += chapterFrames(c);
    return total;
}

inline const std::vector<Disc>& catalogue()
{
    using enum Standard;
    using enum AudioCodec;
    static const std::vector<Disc> list = {
        {"ntsc_multi",
         {{Ntsc, false, {{Ac3, 2, 440, "en"}, {Mpeg, 2, 660, "fr"}}, {},
           {{{{60}, {90}, {45}}}, {{{75}, {60}}}, {{{45}, {45}, {30}}}}}}},
        {"pal_wide_subs",
         {{Pal, true, {{Ac3, 6, 550, "de"}}, {"en", "fr"}, {{{{50}, {50}, {25}}}}}}},
        {"two_sets",
         {{Ntsc, true, {{Ac3, 2, 880, "en"}}, {}, {{{{60}, {60}}}}},
          {Ntsc, false, {{Mpeg, 2, 1000, "es"}, {Ac3, 6, 330, "en"}}, {}, {{{{90}}}, {{{45}, {45}}}}}}},
        {"one_chapter", {{Ntsc, false, {{Ac3, 2, 440, "en"}}, {}, {{{{60, 45}}}}}}},
        {"no_audio", {{Ntsc, true, {}, {}, {{{{30}}}}}}},
        {"joined_ntsc",
         {{Ntsc, false, {{Ac3, 2, 440, "en"}, {Mpeg, 2, 660, "fr"}}, {}, {{{{39}, {65}, {46}}}}, true, false}}},
        {"joined_pal_open",
         {{Pal, true, {{Mpeg, 2, 550, "de"}, {Ac3, 6, 330, "en"}}, {}, {{{{46}, {48}, {36}}}}, true, true}}},
        {"joined_lpcm", {{Ntsc, true, {{Lpcm, 2, 880, "en"}}, {}, {{{{43}, {60}, {45}}}}, true, true}}},
        {"lpcm_subs", {{Ntsc, false, {{Lpcm, 2, 440, "en"}}, {"en"}, {{{{30}}}}}}},
        {"wide_mapped_subs", {{Pal, true, {{Ac3, 2, 550, "de"}}, {"en", "fr"}, {{{{25}}}}, false, false, {1, 0}}}},
        {"interlaced", {{Ntsc, true, {{Ac3, 2, 440, "en"}}, {}, {{{{45}}}}, false, false, {}, true}}},
        {"clicks",
         {{Ntsc, false, {{Ac3, 2, 0, "en"}}, {}, {{{{65}, {91}}}}, true, false},
          {Pal, true, {{Ac3, 2, 0, "en"}}, {}, {{{{50}, {125}}}}, true, false}}},
        {"css_scrambled", {{Ntsc, false, {{Ac3, 2, 440, "en"}}, {}, {{{{30}}}}}}, true},
    };
    return list;
}

inline const Disc& disc(const char* name)
{
    for (const Disc& d : catalogue())
        if (std::string_view(d.name) == name)
            return d;
    return catalogue().front();
}

} // namespace discs
