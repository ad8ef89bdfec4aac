#include "platform/program_dir.h"

#include <climits>
#include <unistd.h>

namespace {

// The full path of the running executable, empty when it cannot be read.
std::string programPath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

std::string GetProgramDir()
{
    std::string path = programPath();
    if (path.empty())
        return "./";
    return path.substr(0, path.rfind('/') + 1);
}

std::string programName()
{
    std::string path = programPath();
    if (path.empty())
        return "velmora";
    return path.substr(path.rfind('/') + 1);
}
