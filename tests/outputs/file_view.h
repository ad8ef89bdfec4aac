// What a written file holds, as players see it: the tracks and fields that
// mediainfo (a reader of its own) finds, and for a file that a run ended
// early each stream's length and the chapter list read with libavformat
// beside mediainfo's lengths, the chapter text track among them.
// expectEndsWithItsPictures asserts what such a file must hold.
// Header-only; for end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// One track of mediainfo's report ("General" for the file), its fields
// by mediainfo's names ("Duration" in seconds, "Comment", "Encoded_Date").
struct MediainfoTrack {
    std::string kind;
    std::map<std::string, std::string> fields;
};

inline std::vector<MediainfoTrack> mediainfoTracks(const std::string& path)
{
    // The JSON report: one field a line, each track's "@type" first.
    std::vector<MediainfoTrack> tracks;
    FILE* pipe = popen(("mediainfo --Output=JSON '" + path + "'").c_str(), "r");
    if (!pipe)
        return tracks;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        const size_t keyEnd = text.find("\": \"");
        const size_t keyStart = text.find('"');
        if (keyStart == std::string::npos || keyEnd == std::string::npos || keyEnd <= keyStart)
            continue;
        const std::string key = text.substr(keyStart + 1, keyEnd - keyStart - 1);
        const size_t valueStart = keyEnd + 4;
        const std::string value = text.substr(valueStart, text.rfind('"') - valueStart);
        if (key == "@type")
            tracks.push_back({value, {}});
        else if (!tracks.empty())
            tracks.back().fields[key] = value;
    }
    pclose(pipe);
    return tracks;
}

struct CutShortTimes {
    double file = 0, video = 0, audio = 0;           // seconds, libavformat
    std::vector<std::pair<double, double>> chapters; // start, end
    double mediainfoFile = 0;                        // mediainfo's General duration
    std::vector<std::pair<std::string, double>> mediainfoTracks; // kind, duration
};

inline CutShortTimes cutShortTimes(const std::string& path)
{
    CutShortTimes t;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return t;
    avformat_find_stream_info(ic, nullptr);
    t.file = ic->duration > 0 ? double(ic->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        double seconds = st->duration > 0 ? double(st->duration) * av_q2d(st->time_base) : 0;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            t.video = seconds;
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            t.audio = seconds;
    }
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
        const AVChapter* c = ic->chapters[i];
        t.chapters.emplace_back(double(c->start) * av_q2d(c->time_base), double(c->end) * av_q2d(c->time_base));
    }
    avformat_close_input(&ic);

    for (const MediainfoTrack& track : mediainfoTracks(path)) {
        auto duration = track.fields.find("Duration");
        if (duration == track.fields.end())
            continue;
        if (track.kind == "General")
            t.mediainfoFile = std::stod(duration->second);
        else
            t.mediainfoTracks.emplace_back(track.kind, std::stod(duration->second));
    }
    return t;
}

// A file cut short at `video` seconds of pictures: the file is as long as
// its longest stream, its chapter track does not outlast the pictures, and
// the chapters that are left (none when only one would be) all start
// before the last picture, the last one ending with it.
inline void expectEndsWithItsPictures(const CutShortTimes& t)
{
    constexpr double kSlack = 0.05;
    ASSERT_GT(t.video, 0);
    EXPECT_NEAR(t.file, std::max(t.video, t.audio), kSlack);
    EXPECT_NEAR(t.mediainfoFile, std::max(t.video, t.audio), kSlack);
    for (const auto& [kind, seconds] : t.mediainfoTracks) {
        if (kind != "Video" && kind != "Audio") {
            EXPECT_LE(seconds, t.video + kSlack) << "mediainfo's " << kind << " track";
        }
    }
    for (const auto& [start, end] : t.chapters)
        EXPECT_LT(start, t.video) << "a chapter starts after the last picture";
    if (!t.chapters.empty()) {
        EXPECT_NEAR(t.chapters.back().second, t.video, kSlack);
    }
}
