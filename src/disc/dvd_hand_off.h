// The DVD hand-off: how a conversion tells the DVD input what to read.
// Before every engine run the job writes the description (disc, title set,
// PGC, range, streams, frame-rate choice) under kDvdParamKey and the
// placeholder input "input.avs" that the engine is given instead of the
// disc; the DVD input claims the placeholder by its name and first line and
// reads the description back. Both sides spell the description here, and
// the lock that keeps two processes' hand-offs apart lives here too.
//
// Lanes: runs that go on side by side in one process each hand over through
// a lane of their own, so that none reads another's description. Lane 0 is
// the description right under kDvdParamKey with the placeholder "input.avs"
// (a job that converts one row at a time uses only it); lane n (1 to
// kDvdHandOffLanes - 1) is the same description under the subkey "<n>" of
// kDvdParamKey, with the placeholder "input-<n>.avs" beside input.avs. The
// DVD input knows a run's lane by its placeholder's name (placeholderLane).
// One run at a time uses a lane; any thread.
//
// The lock: the descriptions and the placeholders are shared by every
// conversion of the user (a second velmora-cli, the desktop program), so a
// run holds an advisory file lock in configDir() from writing them until its
// DVD input has read them, or until the run has ended; a run of another
// process waits meanwhile. The lock is held for this process while any of
// its lanes holds it: a second acquire of a lane while held does nothing,
// release of a lane that does not hold it does nothing. Without a lock file
// to take (no configuration folder) the run goes on unlocked.
//
// A description carries the id of the run that wrote it (subkey runid),
// and only the description this process wrote last in that lane is read
// back: one left by another run, or by an earlier one whose write failed, is
// refused.
#pragma once

#include <optional>
#include <string>

inline constexpr char kDvdParamKey[] = "Software\\Quorin Software\\DVDPARAM";
inline constexpr int kDvdHandOffLanes = 16;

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
// and a new runid, into `lane`. False when the store could not be written.
bool WriteDvdParams(const std::string& path, int titleSet, int pgc, int subtitle, int audio, double start, double end,
                    int frameRatePosition, int lane = 0);

// Read once per opening; empty (with the reason) when a value is missing,
// not a number or out of order, or the description is not the one this
// process wrote last in `lane`.
std::optional<DvdDescription> readDvdDescription(std::string& reason, int lane = 0);

// The lane's placeholder, a run file (file_places.h): "input.avs" for lane
// 0, "input-<n>.avs" for lane n.
std::string inputPlaceholderPath(int lane = 0);
// Removes the placeholder of lane `lane` above 0 once a job is done with it
// (input.avs stays), under the lock, so that no run of another process is
// between writing it and its input reading it.
void removeInputPlaceholder(int lane);
// Makes `path` hold the line "welcome": left alone when it does, else
// written beside and renamed over it, so a run of another user never reads
// it half written. False when it cannot be made so.
bool WriteInputPlaceholder(const std::string& path);
// The lane of a file named as a lane's placeholder (letter case ignored)
// whose first line is "welcome"; -1 for any other file.
int placeholderLane(const char* filename);
bool isInputPlaceholder(const char* filename);

// Blocks until no other process holds the lock.
void acquireDvdHandOff(int lane = 0);
void releaseDvdHandOff(int lane = 0);

// Holds the lock for one engine run in `lane`; the DVD input may release it earlier.
class DvdHandOffLock {
public:
    explicit DvdHandOffLock(int lane = 0) : lane_(lane) { acquireDvdHandOff(lane); }
    ~DvdHandOffLock() { releaseDvdHandOff(lane_); }
    DvdHandOffLock(const DvdHandOffLock&) = delete;
    DvdHandOffLock& operator=(const DvdHandOffLock&) = delete;

private:
    int lane_;
};
