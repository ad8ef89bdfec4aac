// PendingOutput: an output file written beside its final name. The engine
// writes a new file ".velmora-XXXXXX<ext>" in the final name's folder,
// created exclusively and never through a link; once the run has ended with
// its trailers written, commit() renames it over the final name. Dropped
// without commit (a failed run) it is removed, and a file that held the
// final name before stays as it was. Only a regular file (or a link, which
// the rename replaces) is ever replaced.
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

private:
    PendingOutput(std::string temp, std::string final, int fd);

    std::string temp_;
    std::string final_;
    int fd_ = -1; // keeps the created file's identity until commit
};

// Empty when `path` is free or a regular file (or a link); else why it
// cannot be an output.
std::string outputNameProblem(const std::string& path);
