/*
 * Starts a program by fork and exec, points its standard streams at files and waits for it to end.
 * A failed redirection, a program that cannot be run, a non-zero exit and death by a signal are
 * all reported with the same text.
 */
#include "process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool redirect(const std::string& path, int fd, int flags)
{
    if (path.empty())
        return true;
    int opened = open(path.c_str(), flags, 0644);
    if (opened < 0)
        return false;
    dup2(opened, fd);
    close(opened);
    return true;
}

} // namespace

std::string runProgram(const std::vector<std::string>& argv, const std::string& inPath, const std::string& outPath,
                       const std::string& logPath)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return "cannot start " + argv[0];
    if (pid == 0) {
        // The log is appended to, so several runs can share one, while the output file is emptied
        // first.
        if (redirect(inPath, 0, O_RDONLY) && redirect(outPath, 1, O_WRONLY | O_CREAT | O_TRUNC) &&
            redirect(logPath, 2, O_WRONLY | O_CREAT | O_APPEND))
            execvp(args[0], args.data());
        // Reached only if a redirection or execvp() failed.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return argv[0] + " failed (see " + logPath + ")";
    return {};
}
