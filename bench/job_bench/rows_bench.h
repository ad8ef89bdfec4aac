// job_bench --rows: converting every chapter of a title to a file of its
// own, the rows side by side (velmora-cli --threads N, by default this
// machine's automatic count) against one at a time (--threads 1). Authors,
// once into the work folder, a 150 s NTSC title of five chapters and a title
// of 99 one-second chapters; converts the five chapters with MP3, M4A,
// MPEG-4 and H.264 profiles and the 99 with MP3, the jobs compared taking
// turns for several rounds, and prints the medians: wall and CPU times, the
// ratio of the wall times
// against its goal, and for the 99 chapters the cost per row beyond their
// encoding (the chapter job against the whole title as one row).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RowsBenchOptions {
    int threads = 0; // 0: the engine's automatic count
    int rounds = 5;
    std::filesystem::path work;
};

// From the arguments after the program name, "--rows" first; empty when
// they are not understood.
std::optional<RowsBenchOptions> parseRowsBenchOptions(const std::vector<std::string>& args);
int compareRowJobs(const RowsBenchOptions& options);
