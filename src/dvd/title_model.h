// The program's copy of the opened disc: title sets, program chains (PGCs)
// and chapters with their durations, output base names, the output file
// extension per title set, and the audio and subtitle choice per PGC.
//
// OpenedDisc holds it with the reader it was read from; the program's
// session owns the one OpenedDisc. Built from the DVD reader when a disc is
// opened, changed by renaming, the track lists and a profile of another
// type, and read by the conversion job. User-interface thread, except that
// the job reads it on the worker thread while the progress dialog keeps the
// user away.
#pragma once

#include "dvd/dvdreader.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

inline constexpr int kMaxTitleSets = 50;
inline constexpr size_t kBaseNameWidth = 264;

struct ChapterEntry {
    char baseName[kBaseNameWidth] = {};
    double duration = 0;
};

struct PgcEntry {
    char baseName[kBaseNameWidth] = {};
    double duration = 0;
    std::vector<ChapterEntry> chapters;
    int subtitleChoice = 0; // 0 = "None", k = subtitle stream k - 1
    int audioChoice = 0;    // audio stream number

    int chapterCount() const { return static_cast<int>(chapters.size()); }
};

struct TitleSetEntry {
    char volumeLabel[260] = {};
    std::vector<PgcEntry> pgcs;
    char extension[20] = {};

    int pgcCount() const { return static_cast<int>(pgcs.size()); }
};

struct TitleModel {
    std::array<TitleSetEntry, kMaxTitleSets> entries;
    std::array<bool, kMaxTitleSets> loaded{};

    // The entry of a loaded title set, or null.
    TitleSetEntry* titleSet(int index);
    PgcEntry* pgc(int titleSet, int pgc);
    const TitleSetEntry* titleSet(int index) const;
    const PgcEntry* pgc(int titleSet, int pgc) const;
};

// The opened disc: its reader, its title model and where it was found.
struct OpenedDisc {
    DvdReader reader;
    TitleModel titles;
    // The opened DVD-Video folder (or device, or image), ending in "/".
    std::string path;
    // Set once a disc is listed; never cleared once set.
    int loaded = 0;
    // The reader's two tables, filled by dvdreader_get_all_variable.
    void* pgcCountTable[100] = {};
    int readerNumbers[50] = {};
};

// Whole seconds as "%02d:%02d:%02d"; hours take more digits when needed.
std::string formatDuration(double seconds);

// The label that output names start with: the disc's own volume
// identifier (`ownVolumeId`) for a device or image, else the label of the medium holding
// the folder; without a label, the name of the folder that holds VIDEO_TS
// (or of the image file, without its extension). Every character that
// would change a path becomes "_".
std::string discVolumeLabel(const std::string& path, const std::string& ownVolumeId = {});
// `label` with "/", NUL and control characters (and a label of "." or "..")
// turned into "_".
std::string safeVolumeLabel(std::string label);
// The name a disc without a label takes from its folder or image file.
std::string unlabelledDiscName(const std::string& path);

// Reads every title set of the reader's disc into disc.titles, named after
// the volume label of `path`, with `extension` as output extension. A base
// name holds at most `maxNameBytes` bytes: a long label is cut to make room
// for the numbers after it.
void buildTitleModel(OpenedDisc& disc, const std::string& path, const char* extension, size_t maxNameBytes);
void freeTitleModel(TitleModel& model);
