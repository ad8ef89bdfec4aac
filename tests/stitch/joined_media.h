// What a converted file holds, decoded, for comparing a joined file with the
// one-run file: each picture's number (by a code reader the test gives) and
// time, and the first audio channel's samples (decode_back.h decodes). And the measures that tell a
// seam: how far a tone is shifted against another's, and its level.
// Header-only; shared by the joiner and the segmented-row tests.
#pragma once

#include "decode_back.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using FrameCodeReader = std::function<int(const AVFrame*)>;

struct DecodedFile {
    bool opened = false;
    std::vector<int> codes;     // each picture's number, in presentation order
    std::vector<double> times;  // each picture's time, seconds
    std::vector<float> samples; // first channel
    int sampleRate = 0;
    double audioStart = 0;      // seconds, of the first sample decoded
    double videoDuration() const { return times.size() < 2 ? 0 : times.back() - times.front(); }
};

inline DecodedFile decodeFile(const std::string& path, const FrameCodeReader& codeOf)
{
    DecodedFile d;
    {
        decode_back_detail::Decoder video(path, AVMEDIA_TYPE_VIDEO);
        d.opened = video.ic != nullptr;
        video.each([&](const AVFrame* f) {
            d.codes.push_back(codeOf(f));
            d.times.push_back(double(f->best_effort_timestamp) * av_q2d(video.ic->streams[video.stream]->time_base));
            return true;
        });
    }
    decode_back_detail::Decoder audio(path, AVMEDIA_TYPE_AUDIO);
    audio.each([&](const AVFrame* f) {
        d.audioStart = double(f->best_effort_timestamp) * av_q2d(audio.ic->streams[audio.stream]->time_base);
        return false;
    });
    const DecodedAudio sound = decodeAudio(path);
    d.samples = sound.samples;
    d.sampleRate = sound.sample_rate;
    return d;
}

// The phase of a `hz` tone over samples [from, from + count), radians.
inline double tonePhase(const std::vector<float>& x, size_t from, size_t count, double hz, int rate)
{
    double re = 0, im = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) {
        const double w = 2 * M_PI * hz * double(i) / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return std::atan2(im, re);
}

// How many samples `b`'s tone lags `a`'s over [from, from + count).
inline double toneShiftSamples(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t count,
                               double hz, int rate)
{
    double d = tonePhase(a, from, count, hz, rate) - tonePhase(b, from, count, hz, rate);
    while (d > M_PI)
        d -= 2 * M_PI;
    while (d < -M_PI)
        d += 2 * M_PI;
    return d * rate / (2 * M_PI * hz);
}

inline double rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i, ++n)
        sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}
