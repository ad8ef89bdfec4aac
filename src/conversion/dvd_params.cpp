/*
 * Passes a job's settings to the DVD input as text values under one registry key, and creates the
 * small dummy input file. The frame rate travels as a position in DvdFrameRates, which
 * dvdFrameRatePosition finds from its text.
 */
#include "conversion/dvd_params.h"

#include "formats/dvd/dvd_input.h"
#include "platform/program_dir.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <charconv>
#include <cstdio>
#include <iterator>

// The order is part of the hand-off, since only the position is written.
const char* const DvdFrameRates[5] = {"23.976", "24.0", "25.0", "29.97", "30.0"};

namespace {

// "%.7f" in every locale: the DVD input reads a point.
std::string fixedSeven(double value)
{
    char text[64];
    // to_chars ignores the locale and adds no terminating zero, so the string's end comes from
    // result.ptr; 1.5 gives "1.5000000".
    auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 7);
    return std::string(text, result.ptr);
}

} // namespace

int dvdFrameRatePosition(const char* framerate)
{
    for (int i = 0; i < static_cast<int>(std::size(DvdFrameRates)); ++i)
        if (framerate && equalsNoCase(framerate, DvdFrameRates[i]))
            return i;
    // Null, an unlisted text and "23.976" all give 0, so a caller cannot tell them apart.
    return 0;
}

void WriteDvdParams(const std::string& path, int titleSet, int pgc, int subtitle, int audio, double start, double end,
                    int frameRatePosition)
{
    std::optional<RegistryKey> key = RegistryKey::create(kDvdParamKey);
    if (!key)
        return;
    key->setSubkeyDefault("path", path);
    // The title set number goes under the name "ifo".
    key->setSubkeyDefault("ifo", std::to_string(titleSet));
    key->setSubkeyDefault("pgc", std::to_string(pgc));
    key->setSubkeyDefault("subtitle", std::to_string(subtitle));
    key->setSubkeyDefault("audio", std::to_string(audio));
    key->setSubkeyDefault("start", fixedSeven(start));
    key->setSubkeyDefault("end", fixedSeven(end));
    key->setSubkeyDefault("framerate", std::to_string(frameRatePosition));
    key->setSubkeyDefault("audioripflag", "0");
    key->close();
}

std::string inputPlaceholderPath()
{
    return GetProgramDir() + "input.avs";
}

void WriteInputPlaceholder(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("welcome\n", f);
        std::fclose(f);
    }
}
