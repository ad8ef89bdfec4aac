// dvdauthor's part of the test discs: the authoring script of one disc and
// the run that turns the chapter files into a VIDEO_TS folder.
#pragma once

#include "discs.h"

#include <functional>
#include <string>

// The file of chapter `chapter`, cell `cell` of title `title` in title set `set`.
using CellFileName = std::function<std::string(size_t set, size_t title, size_t chapter, size_t cell)>;

// Authors `disc` into `outDir` (which gets VIDEO_TS/) from the cell files.
// Returns an empty text, or what failed.
std::string authorDisc(const discs::Disc& disc, const CellFileName& cellFile, const std::string& outDir,
                       const std::string& workDir);
