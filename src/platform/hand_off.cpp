/*
 * Makes DVD runs of separate processes take turns through an exclusive flock() on dvdparam.lock in
 * configDir(). lockFd holds the locked descriptor from acquire to release, and -1 means that this
 * process holds no lock.
 */
#include "platform/hand_off.h"

#include "platform/registry.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex handOffMutex;
int lockFd = -1;

} // namespace

void acquireDvdHandOff()
{
    std::lock_guard guard(handOffMutex);
    if (lockFd >= 0)
        return;
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    int fd = open((configDir() + "dvdparam.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A signal can interrupt the wait, so EINTR tries again; any other failure leaves lockFd at
    // -1.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return;
        }
    }
    lockFd = fd;
}

void releaseDvdHandOff()
{
    std::lock_guard guard(handOffMutex);
    if (lockFd < 0)
        return;
    flock(lockFd, LOCK_UN);
    close(lockFd);
    lockFd = -1;
}
