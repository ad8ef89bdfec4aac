// The DVD hand-off: how a conversion tells the DVD input what to read.
// Before every engine run the job writes the description (disc, title set,
// PGC, range, streams, frame-rate choice) under kDvdParamKey and the
// placeholder input "input.avs" that the engine is given instead of the
// disc; the DVD input claims the placeholder by its name and first line and
// reads the description back. Both sides spell the description here, and
// the lock that keeps two processes' hand-offs apart lives here too.
//
// The lock: the description and the placeholder are shared by every
// conversion of the user (a second velmora-cli, the desktop program), so a
// run holds an advisory file lock in configDir() from writing them until its
// DVD input has read them, or until the run has ended; a run of another
// process waits meanwhile. Held by this process alone: a second acquire while
// held does nothing, release when not held does nothing. Without a lock file
// to take (no configuration folder) the run goes on unlocked.
//
// A description carries the id of the run that wrote it (subkey runid),
// and only the description this process wrote last is read back: one left
// by another run, or by an earlier one whose write failed, is refused.
#pragma once

#include <optional>
#include <string>

inline constexpr char kDvdParamKey[] = "Software\\Quorin Software\\DVDPARAM";

// The frame rates the DVD input knows, by position.
extern const char* const DvdFrameRates[5];

// Position of `framerate` in DvdFrameRates (letter case ignored), 0 when absent.
int dvdFrameRatePosition(const char* framerate);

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

// Writes the nine subkeys: path (any bytes; line breaks and other control
// bytes, "%" and blanks at its ends as %XX), ifo, pgc, subtitle, audio, start and end
// ("%.7f", always with a point), framerate and audioripflag (always 0),
// and a new runid. False when the store could not be written.
bool WriteDvdParams(const std::string& path, int titleSet, int pgc, int subtitle, int audio, double start, double end,
                    int frameRatePosition);

// Read once per opening; empty (with the reason) when a value is missing,
// not a number or out of order, or the description is not the one this
// process wrote last.
std::optional<DvdDescription> readDvdDescription(std::string& reason);

// runFile("input.avs"): the program folder's, or in the user's run folder.
std::string inputPlaceholderPath();
// Makes `path` hold the line "welcome": left alone when it does, else
// written beside and renamed over it, so a run of another user never reads
// it half written. False when it cannot be made so.
bool WriteInputPlaceholder(const std::string& path);
// True for a file named "input.avs" (any case) whose first line is "welcome".
bool isInputPlaceholder(const char* filename);

// Blocks until no other process holds the lock.
void acquireDvdHandOff();
void releaseDvdHandOff();

// Holds the lock for one engine run; the DVD input may release it earlier.
class DvdHandOffLock {
public:
    DvdHandOffLock() { acquireDvdHandOff(); }
    ~DvdHandOffLock() { releaseDvdHandOff(); }
    DvdHandOffLock(const DvdHandOffLock&) = delete;
    DvdHandOffLock& operator=(const DvdHandOffLock&) = delete;
};
