// The DVD input's description of what to read, as the registry holds it.
// Read once per opening; empty (with the reason) when a value is missing,
// not a number or out of order.
#pragma once

#include <optional>
#include <string>

struct DvdDescription {
    std::string path;
    int titleSet = 0;
    int pgc = 0;
    int subtitle = 0; // 0 none, k the stream the reader numbers k - 1
    int audio = 0;
    double start = 0;
    double end = 0;
    int frameRate = 0;
    int audioRip = 0;
};

std::optional<DvdDescription> readDvdDescription(std::string& reason);
