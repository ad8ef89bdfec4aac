// Subtitle streams for the test discs: the pictures of discs::subtitleEvents
// (PNGs, made with the FFmpeg PNG encoder) multiplexed into a program stream
// by spumux.
#pragma once

#include "discs.h"

#include <string>

// Adds subtitle stream `stream` to the program stream `inPath`, writing
// `outPath`; work files go to `workDir`. Returns an empty text, or what failed.
std::string addSubtitleStream(const discs::TitleSet& set, int stream, const std::string& inPath,
                              const std::string& outPath, const std::string& workDir);
