// engine_bench --segments [--rounds N] [--only PROFILE] [folder]: a generated 10-minute NTSC
// title (authored once into the folder), converted as a job of one row with
// the single loop (Threads 1), as one run with the automatic thread count,
// and in pieces side by side, for MPEG-4 320x240, H.264 320x240 and M4A; each
// conversion a child process. Prints the wall and CPU time and peak memory
// of each, the pieces' wall time against one run's, the PSNR of the pictures
// against the disc's, each piece's bit rate against the one run's over the
// same stretch, and the sound at every seam: the largest phase jump of the
// tone against the one-run file, and the lowest level.
#pragma once

#include <string>

int compare_segments(const std::string& dir, int rounds, const std::string& only);
