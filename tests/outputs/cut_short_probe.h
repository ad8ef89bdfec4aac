// What a file that a run ended early holds, as players see it: each
// stream's length and the chapter list read with libavformat, and the
// lengths mediainfo (a reader of its own) gives the file and each of its
// tracks, the chapter text track among them. expectEndsWithItsPictures
// asserts what such a file must hold. Header-only; for end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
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

    // mediainfo's JSON lists one track per object: its "@type", then its fields.
    std::string command = "mediainfo --Output=JSON '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return t;
    std::string kind;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        auto value = [&](const std::string& key) -> std::string {
            size_t at = text.find("\"" + key + "\":");
            if (at == std::string::npos || (at = text.find('"', at + key.size() + 3)) == std::string::npos)
                return {};
            return text.substr(at + 1, text.find('"', at + 1) - at - 1);
        };
        if (std::string type = value("@type"); !type.empty())
            kind = type;
        else if (std::string duration = value("Duration"); !duration.empty() && kind == "General")
            t.mediainfoFile = std::stod(duration);
        else if (!duration.empty())
            t.mediainfoTracks.emplace_back(kind, std::stod(duration));
    }
    pclose(pipe);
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
    for (const auto& [kind, seconds] : t.mediainfoTracks)
        if (kind != "Video" && kind != "Audio")
            EXPECT_LE(seconds, t.video + kSlack) << "mediainfo's " << kind << " track";
    for (const auto& [start, end] : t.chapters)
        EXPECT_LT(start, t.video) << "a chapter starts after the last picture";
    if (!t.chapters.empty())
        EXPECT_NEAR(t.chapters.back().second, t.video, kSlack);
}
