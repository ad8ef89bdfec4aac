// The hand-off to the DVD input: before every engine run the job writes what
// to read (disc, title set, PGC, range, streams, frame-rate choice) under the
// registry key "Software\Quorin Software\DVDPARAM", and the runner writes the
// placeholder input "input.avs" that the engine is given instead of the disc.
// Conversion worker thread only. Failures are not reported: the engine then
// sees the previous description, or cannot open its input.
#pragma once

#include <string>

// The frame rates the DVD input knows, by position.
extern const char* const DvdFrameRates[5];

// Position of `framerate` in DvdFrameRates (letter case ignored), 0 when absent.
int dvdFrameRatePosition(const char* framerate);

// Writes the nine subkeys: path, ifo, pgc, subtitle, audio, start and end
// ("%.7f", always with a point), framerate and audioripflag (always 0).
void WriteDvdParams(const std::string& path, int titleSet, int pgc, int subtitle, int audio, double start, double end,
                    int frameRatePosition);

// GetProgramDir() + "input.avs".
std::string inputPlaceholderPath();
// Creates or truncates `path` holding the line "welcome".
void WriteInputPlaceholder(const std::string& path);
