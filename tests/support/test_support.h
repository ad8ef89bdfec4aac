// Small helpers shared by the test programs: temporary folders, whole-file
// reads and writes, and capture of standard error (fd 2) around a call.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// Redirects fd 2 into a temporary file from construction until text() or
// destruction; text() restores fd 2 and returns what was written.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text();

private:
    void restore();
    int saved_ = -1;
    std::string file_;
    std::string text_;
};

// The folder of the running test program, ending in "/".
std::string testProgramDir();

} // namespace testsupport
