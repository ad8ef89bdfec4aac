/*
 * Opens a path without blocking, then checks the open descriptor rather than the path, so the file
 * checked is the file used. Reading and writing both pass through keepIfRegular() before any data
 * moves.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `fd` back in blocking mode when it is a regular file; else closed, -1.
int keepIfRegular(int fd)
{
    struct stat st {};
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close(), which could change errno itself.
        errno = EINVAL;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openRegularFile(const std::string& path)
{
    return keepIfRegular(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

FILE* openRegularFileStream(const std::string& path, const char* mode)
{
    int fd = openRegularFile(path);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose() ends it; only a failed fdopen()
    // leaves it to be closed here.
    FILE* f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

std::optional<std::string> readRegularFile(const std::string& path)
{
    int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return content;
}

bool writeRegularFile(const std::string& path, const std::string& content)
{
    // A FIFO without a reader refuses a non-blocking open (ENXIO); one with
    // a reader opens and is turned away by the check.
    int fd = keepIfRegular(open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0)
        return false;
    // The file is emptied only after the check, which is why the open does without O_TRUNC.
    bool written = ftruncate(fd, 0) == 0;
    for (size_t done = 0; written && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take only a part: if 60 of 100 bytes go out, the next pass sends the other
        // 40. Zero or an error other than EINTR ends the loop.
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // close() stands first so that it runs even after a failed write, and its own error also makes
    // the result false.
    return close(fd) == 0 && written;
}
