// Writes one disc of discs.h (or any disc described the same way) to
// <root>/<name>/VIDEO_TS/, working in <root>/<name>.work/, which it removes
// when it succeeds. Returns an empty text, or what failed.
#pragma once

#include "discs.h"

#include <filesystem>
#include <string>

std::string makeDisc(const discs::Disc& disc, const std::filesystem::path& root);
