#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

int startProgram(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return EINVAL;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // glibc reports a failed exec as posix_spawnp's own result.
    if (int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ))
        return rc;
    // The program runs on by itself; this only keeps it from staying a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

int openWithDesktopOpener(const std::string& address, const ProgramStarter& start)
{
    return start({kDesktopOpener, address});
}
