#include "conversion/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameTries = 100;

std::string randomTag()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string tag(6, ' ');
    for (char& c : tag)
        c = kChars[pick(generator)];
    return tag;
}

// The new file's name: short, so that it fits wherever the final name fits.
std::string tempNameFor(const std::string& finalPath)
{
    std::filesystem::path final(finalPath);
    return (final.parent_path() / (".velmora-" + randomTag() + final.extension().string())).string();
}

bool sameFile(int fd, const std::string& path)
{
    struct stat opened {}, named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

std::string outputNameProblem(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return {};
    return "is taken by something that is not a file";
}

std::optional<PendingOutput> PendingOutput::create(const std::string& finalPath, std::string& reason)
{
    reason = outputNameProblem(finalPath);
    if (!reason.empty())
        return std::nullopt;
    for (int i = 0; i < kNameTries; ++i) {
        std::string temp = tempNameFor(finalPath);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return PendingOutput(temp, finalPath, fd);
        if (errno != EEXIST) {
            reason = std::string("cannot be created: ") + std::strerror(errno);
            return std::nullopt;
        }
    }
    reason = "cannot be created: no free temporary name";
    return std::nullopt;
}

PendingOutput::PendingOutput(std::string temp, std::string final, int fd)
    : temp_(std::move(temp))
    , final_(std::move(final))
    , fd_(fd)
{
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : temp_(std::move(other.temp_))
    , final_(std::move(other.final_))
    , fd_(other.fd_)
{
    other.fd_ = -1;
}

PendingOutput::~PendingOutput()
{
    if (fd_ < 0)
        return;
    if (sameFile(fd_, temp_))
        std::remove(temp_.c_str());
    close(fd_);
}

bool PendingOutput::commit(std::string& reason)
{
    if (!sameFile(fd_, temp_)) {
        reason = "was replaced while it was written";
        return false;
    }
    reason = outputNameProblem(final_);
    if (!reason.empty())
        return false;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        reason = std::string("cannot be put in place: ") + std::strerror(errno);
        return false;
    }
    close(fd_);
    fd_ = -1;
    return true;
}
