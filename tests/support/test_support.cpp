/*
 * Backs the test programs' temporary folders, whole-file access and capture of fd 2. The capture
 * works on the descriptor itself: a saved duplicate of fd 2 marks it as active, so the restoring
 * is done once, whether text() or the destructor comes first.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <fcntl.h>

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken permissions away from the folder, which would keep its contents from
    // being removed. Errors go into ec because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

StderrCapture::StderrCapture()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-stderr-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    file_ = pattern;
    // Anything stdio still holds belongs to the old target, so it goes out before fd 2 changes.
    fflush(stderr);
    saved_ = dup(2);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    restore();
}

void StderrCapture::restore()
{
    // -1 means already restored; text_ keeps what the first call read.
    if (saved_ < 0)
        return;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    text_ = readFile(file_);
    std::remove(file_.c_str());
}

std::string StderrCapture::text()
{
    restore();
    return text_;
}

std::string testProgramDir()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
}

} // namespace testsupport
