// The names of a PGC's audio and subtitle streams as the track lists and
// the command line's listing show them.
#pragma once

#include <string>
#include <vector>

class DvdReader;

// "None" then the PGC's subtitle streams.
std::vector<std::string> subtitleNames(DvdReader& reader, int titleSet, int pgc);
std::vector<std::string> audioNames(DvdReader& reader, int titleSet, int pgc);
