// PendingOutput: an output file written beside its final name. The engine
// writes a new file ".velmora-XXXXXX<ext>" in the final name's folder,
// created exclusively and never through a link; once the run has ended with
// its trailers written, commit() renames it over the final name. Dropped
// without commit (a failed run) it is removed, and a file that held the
// final name before stays as it was. Only a regular file (or a link, which
// the rename replaces) is ever replaced. A run cut short by a Stop replaces
// nothing: commitStopped() puts it at the final name only when that is free.
//
// The new file is locked (flock) for as long as its PendingOutput lives, so
// a file of that name without a lock is one whose writer is gone (killed,
// crashed, the power lost): removeStaleOutputs clears those away. Creating
// and clearing take the lock without waiting, so whichever comes second
// leaves the file alone. Any thread; one PendingOutput per thread.
#pragma once

#include <optional>
#include <string>

class PendingOutput {
public:
    // Empty, with the reason, when the final name is taken by something
    // other than a file, or the new file cannot be created.
    static std::optional<PendingOutput> create(const std::string& finalPath, std::string& reason);
    ~PendingOutput();
    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&&) = delete;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // The file the engine is to write.
    const std::string& path() const { return temp_; }
    // Renames the written file over the final name; false with the reason
    // when the file is no longer the one created here or cannot be renamed.
    bool commit(std::string& reason);
    // Puts the written file at the final name when nothing is there, else
    // beside it as "<base> (stopped)<ext>", or "<base> (stopped N)<ext>"
    // with the first N from 2 that is free; nothing is replaced. Returns the
    // path it took, or empty with the reason.
    std::string commitStopped(std::string& reason);

private:
    PendingOutput(std::string temp, std::string final, int fd);
    bool isStillOurs(std::string& reason) const;
    void release();

    std::string temp_;
    std::string final_;
    int fd_ = -1; // keeps the created file's identity and its lock until commit
};

// The longest file name, in bytes, that the file system of `folder` holds:
// asked of the folder, or of its nearest parent that exists while it does
// not; 255 when nothing answers.
size_t maxFileNameBytes(const std::string& folder);

// Empty when `path` is free or a regular file (or a link); else why it
// cannot be an output.
std::string outputNameProblem(const std::string& path);

// The name a stopped run's file takes beside `finalPath`: number 1 is
// "<base> (stopped)<ext>", number N "<base> (stopped N)<ext>"; the base is
// cut (at a character boundary) so that the name stays within `nameMax`
// bytes.
std::string stoppedNameFor(const std::string& finalPath, int number, size_t nameMax);

// Removes from `folder` the new files of runs whose writer is gone (names
// as PendingOutput makes them, not locked by anyone). Returns how many.
int removeStaleOutputs(const std::string& folder);
