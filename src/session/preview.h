// Preview: four pictures of a row as its file will show them, spread over
// the row's range (at 1/8, 3/8, 5/8 and 7/8 of it), so the user sees which
// title is the film and checks the aspect and the subtitle before a long
// job. Each picture is read through the DVD input the engine opens its
// inputs with (the row's PGC with its chosen audio and subtitle, the
// subtitle burnt in as a conversion burns it), decoded with the libraries
// and shaped to the current profile's frame size by the engine's own rule:
// the picture scaled, and with Keep Aspect the pad bands where the engine
// puts them. Nothing is written but the DVD hand-off a conversion writes
// too.
//
// User-interface thread, while no job runs (it takes the job's hand-off).
// A failure is a text for the user; the pictures made before it are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Session;

struct PreviewPicture {
    double seconds = 0; // from the row's start
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // RGB24, width * 3 bytes a line
};

struct Preview {
    std::vector<PreviewPicture> pictures;
    std::string failure; // empty when all four were made
};

inline constexpr int kPreviewPictures = 4;

// Where the pictures of a range of `seconds` lie, from its start.
std::vector<double> previewTimes(double seconds);

// The preview of list row `row` (a title or a chapter row) with the
// current profile, which must be a video profile.
Preview previewRow(Session& session, int row);
