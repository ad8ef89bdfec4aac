// Our MPEG-2 program-stream writer for the test discs: encodes generated
// picture and tone content with the FFmpeg libraries and muxes it with the
// "dvd" muxer (2048-byte packs with empty NAV packs that dvdauthor fills).
#pragma once

#include "discs.h"

#include <string>

// Writes `frames` frames of the title set's picture and every audio track of
// it to `path`. `firstFrame` is the frame's place in its title, which the
// moving content shows. Returns an empty text, or what failed.
std::string writeProgramStream(const std::string& path, const discs::TitleSet& set, int frames, int firstFrame);
