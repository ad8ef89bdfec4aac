// Clicks: the sound that shows where audio sits against the pictures. A
// click track is silent but for a short pulse at the start of every
// kClickSpacing-th picture of its title; a conversion keeps its sound in
// step when every click comes out at the time of its picture. Written by the
// disc generator (an audio track with tone 0) and the engine benchmark, and
// found again in a decoded output by clickOffset. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace discs {

inline constexpr int kClickSpacing = 10;
inline constexpr double kClickSeconds = 0.001; // the pulse's width
inline constexpr double kClickPeak = 0.6;

// The pulse at `t` seconds from its start (its picture's start): one
// raised-cosine period, short enough to place to a fraction of a
// millisecond, low enough in pitch for any codec to keep its shape.
inline double clickPulse(double t)
{
    if (t < 0 || t >= kClickSeconds)
        return 0;
    return kClickPeak * 0.5 * (1 - std::cos(2 * M_PI * t / kClickSeconds));
}

// The sample at `t` seconds of a click track whose clicks start at `clicks`
// (seconds, ascending).
inline double clickSample(const std::vector<double>& clicks, double t)
{
    auto click = std::upper_bound(clicks.begin(), clicks.end(), t);
    return click == clicks.begin() ? 0 : clickPulse(t - *(click - 1));
}

// Median lateness in seconds of the clicks found in `samples` (one channel at
// `rate`, its first sample at `first` seconds) against where they belong
// (`expected`, seconds); each is looked for within kClickSearch of its place
// by the best match of the pulse, to a fraction of a sample. NAN when none
// of the expected clicks lies inside the samples.
inline constexpr double kClickSearch = 0.1;

inline double clickOffset(const std::vector<float>& samples, int rate, double first,
                          const std::vector<double>& expected)
{
    const long width = long(std::ceil(kClickSeconds * rate));
    const long reach = long(kClickSearch * rate);
    const long last = long(samples.size()) - width - 1;
    std::vector<double> offsets, score;
    for (double at : expected) {
        const long start = std::lround((at - first) * rate);
        const long from = std::max(start - reach, 0L), to = std::min(start + reach, last);
        if (from > to)
            continue;
        score.clear();
        for (long s = from; s <= to; ++s) {
            double sum = 0;
            for (long i = 0; i <= width; ++i)
                sum += samples[size_t(s + i)] * clickPulse(double(i) / rate);
            score.push_back(sum);
        }
        const size_t best = size_t(std::max_element(score.begin(), score.end()) - score.begin());
        double fraction = 0;
        if (best > 0 && best + 1 < score.size()) {
            const double a = score[best - 1], b = score[best], c = score[best + 1];
            if (a - 2 * b + c != 0)
                fraction = 0.5 * (a - c) / (a - 2 * b + c);
        }
        offsets.push_back(first + (double(from) + double(best) + fraction) / rate - at);
    }
    if (offsets.empty())
        return NAN;
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    return offsets[offsets.size() / 2];
}

} // namespace discs
