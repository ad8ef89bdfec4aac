/*
 * Writes an output under a locked temporary name and gives it its real name only once the run is
 * over. create() opens and locks the file, the engine writes to its path, and then commit() or
 * commitStopped() renames it; without a successful one the destructor removes it. The open
 * descriptor ties these steps together: it holds the lock and proves that the temporary name still
 * means the same file. removeStaleOutputs() relies on that lock to tell leftovers from files in
 * use.
 */
#include "conversion/output_file.h"

#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameTries = 100;
constexpr int kStoppedNames = 999;
constexpr std::string_view kTempPrefix = ".velmora-";
constexpr size_t kTagLength = 6;
constexpr char kTagChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string randomTag()
{
    // One generator for each thread, so that rows converted side by side need no lock here.
    static thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof counts the closing NUL as well: 63 for 62 characters, so the last index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kTagChars - 2);
    std::string tag(kTagLength, ' ');
    for (char& c : tag)
        c = kTagChars[pick(generator)];
    return tag;
}

// The new file's name: short, so that it fits wherever the final name fits.
std::string tempNameFor(const std::string& finalPath)
{
    std::filesystem::path final(finalPath);
    // The same folder keeps the later rename within one file system, and the extension stays that
    // of the final name.
    return (final.parent_path() / (std::string(kTempPrefix) + randomTag() + final.extension().string())).string();
}

// Whether `name` is one tempNameFor makes.
bool isTempName(std::string_view name)
{
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix || name.size() < kTempPrefix.size() + kTagLength)
        return false;
    std::string_view tag = name.substr(kTempPrefix.size(), kTagLength);
    std::string_view rest = name.substr(kTempPrefix.size() + kTagLength);
    // ".velmora-aB3xY9.mp4" passes with the tag "aB3xY9" and the rest ".mp4"; a seventh tag
    // character would fail, as the rest must be empty or begin with a dot.
    return tag.find_first_not_of(kTagChars) == std::string_view::npos && (rest.empty() || rest[0] == '.');
}

bool sameFile(int fd, const std::string& path)
{
    // Device and inode together identify a file. lstat looks at the name itself, so a link put
    // there does not count as the file, even if it points to it.
    struct stat opened {}, named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The lock that marks a new file as written by a live run. Only a file
// system without locks refuses it otherwise; its files are then never
// cleared away, since no one else can lock them either.
bool lockedByOthers(int fd)
{
    // This also takes the lock when it is free, and the descriptor then keeps it until closed. The
    // lock belongs to the open file, not the process, so two threads of one program exclude each
    // other too.
    return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// rename() that fails with EEXIST instead of replacing `to`.
int renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean that the call or its flag is not supported. Other errors, EEXIST among them,
    // go back in errno, which commitStopped() reads to decide whether to try another name.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag (network ones): a new link fails as
    // well when the name is taken.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return -1;
    // Nor links (FAT): look, then rename.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        // Set by hand, so that a taken name looks the same to the caller whichever way found it.
        errno = EEXIST;
        return -1;
    }
    return std::rename(from.c_str(), to.c_str());
}

} // namespace

size_t maxFileNameBytes(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    std::error_code error;
    // Climbs until something exists. A relative "out/new" with neither part present ends as an
    // empty path, which is then asked as the current folder.
    while (!fs::exists(at, error) && at.has_relative_path())
        at = at.parent_path();
    long limit = pathconf(at.empty() ? "." : at.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

std::string outputNameProblem(const std::string& path)
{
    struct stat st {};
    // A failed lstat counts as a free name; if the folder itself is the trouble, opening the new
    // file reports it.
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
        if (fd >= 0 && !lockedByOthers(fd))
            return PendingOutput(temp, finalPath, fd);
        if (fd >= 0) {
            close(fd); // another job clearing the folder took it for a dead run's: it removes it
            continue;
        }
        // Only a taken name is worth another try; a missing folder or a lack of rights would fail
        // the same way each time.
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
    // Marks the source as empty. Otherwise its destructor would close the descriptor that the new
    // owner is using.
    other.fd_ = -1;
}

PendingOutput::~PendingOutput()
{
    if (fd_ < 0)
        return;
    // Removed only while the name still leads to our file, so that a file someone else put there
    // stays. The lock is held until after the removal.
    if (sameFile(fd_, temp_))
        std::remove(temp_.c_str());
    close(fd_);
}

bool PendingOutput::isStillOurs(std::string& reason) const
{
    if (sameFile(fd_, temp_))
        return true;
    reason = "was replaced while it was written";
    return false;
}

void PendingOutput::release()
{
    close(fd_);
    // Tells the destructor that there is nothing left to remove or close.
    fd_ = -1;
}

bool PendingOutput::commit(std::string& reason)
{
    if (!isStillOurs(reason))
        return false;
    // Asked again, since the name may have been taken during the run. On failure here the
    // descriptor stays open, so the destructor still removes the temporary file.
    reason = outputNameProblem(final_);
    if (!reason.empty())
        return false;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        reason = std::string("cannot be put in place: ") + std::strerror(errno);
        return false;
    }
    release();
    return true;
}

std::string PendingOutput::commitStopped(std::string& reason)
{
    if (!isStillOurs(reason))
        return {};
    const size_t nameMax = maxFileNameBytes(std::filesystem::path(final_).parent_path().string());
    // Number 0 is the plain final name, tried first; the numbered names follow up to 999.
    for (int number = 0; number <= kStoppedNames; ++number) {
        std::string target = number == 0 ? final_ : stoppedNameFor(final_, number, nameMax);
        if (renameWithoutReplacing(temp_, target) == 0) {
            release();
            return target;
        }
        if (errno != EEXIST) {
            reason = std::string("cannot be kept: ") + std::strerror(errno);
            return {};
        }
    }
    reason = "cannot be kept: every name for a stopped file is taken";
    return {};
}

std::string stoppedNameFor(const std::string& finalPath, int number, size_t nameMax)
{
    std::filesystem::path final(finalPath);
    std::string suffix = (number == 1 ? " (stopped)" : " (stopped " + std::to_string(number) + ")") +
                         final.extension().string();
    std::string base = final.stem().string();
    // With a limit of 255 and the ending " (stopped).mp4" of 14 bytes, 241 are left for the base.
    // An ending as long as the limit or longer leaves no base at all.
    base.resize(utf8PrefixLength(base, nameMax > suffix.size() ? nameMax - suffix.size() : 0));
    return (final.parent_path() / (base + suffix)).string();
}

int removeStaleOutputs(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!isTempName(entry->d_name))
            continue;
        // O_NONBLOCK keeps a pipe of such a name from holding up the open, and O_NOFOLLOW refuses
        // a link.
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The name is looked up again after locking, because its writer may have renamed the file
        // between the open and the lock.
        struct stat opened {}, named {};
        // Unlocked, and still the file opened: its run is gone.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}
