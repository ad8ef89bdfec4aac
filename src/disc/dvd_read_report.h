// What the DVD input found while it read one run's range, for the job to
// tell the user: the sectors it could not read and skipped over (where on
// the disc, and where in the row's file), the stretches whose pictures it
// could not place on the disc's clock, whether the disc is encrypted, and
// why it refused or stopped, in words that name the disc's own files.
//
// A report is keyed by the run's placeholder input path, so several runs
// can report at once, each under its own placeholder. The job begins a
// report before its run and takes it after; the DVD input adds to the
// report of the placeholder it serves, on the engine's threads. Additions
// to a report nobody began are dropped. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SkippedSectors {
    uint32_t count = 0;
    double at = 0;     // seconds into the range (the row's file), where the gap closes up
    std::string place; // the first one: "VTS_01_1.VOB, sector 1234"
};

struct DamagedStretch {
    double at = 0; // seconds into the range
    double seconds = 0;
};

struct DvdReadReport {
    std::vector<SkippedSectors> skipped;
    std::vector<DamagedStretch> damaged;
    bool encrypted = false;
    std::string failure; // empty while the input had no reason to give up
};

inline constexpr const char* kEncryptedDiscMessage = "This disc is encrypted (CSS). Install libdvdcss to convert it.";

void beginDvdReadReport(const std::string& key);
// Applies `change` to the report under `key`, when one was begun.
void updateDvdReadReport(const std::string& key, const std::function<void(DvdReadReport&)>& change);
// The report under `key`, which is forgotten; empty when none was begun.
DvdReadReport takeDvdReadReport(const std::string& key);

// "12 unreadable sectors skipped near 00:01:05 (from VTS_01_1.VOB, sector
// 31200)" for each gap, joined by "; "; empty when nothing was skipped.
std::string skippedSectorsText(const DvdReadReport& report);
// The seconds of pictures the input could not place, in all.
double damagedSeconds(const DvdReadReport& report);
