/*
 * Diverts file descriptor 2 into a pipe for one run, and picks the telling lines out of such text.
 * The constructor swaps the descriptor and starts drain() on a thread; finish() swaps it back,
 * joins the thread and returns the tail, which the mutex guards.
 */
#include "conversion/engine_messages.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kTailBytes = 8192;

bool isRoutine(const std::string& line)
{
    for (const char* start : {"video:", "Stream mapping:", "Stream #", "frame=", "size=", "Received signal"})
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

std::string trimmed(const std::string& line)
{
    size_t from = line.find_first_not_of(" \t");
    size_t to = line.find_last_not_of(" \t");
    return from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
}

} // namespace

EngineMessages::EngineMessages(bool echo)
{
    int pipeEnds[2];
    // Text buffered earlier belongs to the old standard error, so it leaves before the swap.
    std::fflush(stderr);
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    // A value of 0 or more also tells finish() that a capture is running.
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(pipeEnds[1], 2) < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (saved_ >= 0)
            close(saved_);
        saved_ = -1;
        return;
    }
    // Descriptor 2 must be the only write end here, or the reader would not see the end when it is
    // restored.
    close(pipeEnds[1]);
    int from = pipeEnds[0];
    reader_ = std::thread([this, from, echo] { drain(from, echo); });
}

EngineMessages::~EngineMessages()
{
    finish();
}

void EngineMessages::drain(int from, bool echo)
{
    char buffer[4096];
    ssize_t n;
    while ((n = read(from, buffer, sizeof buffer)) > 0) {
        // A failed echo stops only the echo; draining goes on, as a full pipe would block the
        // writers.
        if (echo && write(saved_, buffer, static_cast<size_t>(n)) < 0)
            echo = false;
        std::lock_guard lock(mutex_);
        tail_.append(buffer, static_cast<size_t>(n));
        // Trimming waits until 16384 bytes are passed, then keeps the last 8192, which spares an
        // erase per read.
        if (tail_.size() > 2 * kTailBytes)
            tail_.erase(0, tail_.size() - kTailBytes);
    }
    close(from);
}

std::string EngineMessages::finish()
{
    if (!finished_ && saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, 2); // the pipe's last writer goes, so the reader ends
        reader_.join();
        // Closed only after the join, because drain() echoes to it.
        close(saved_);
    }
    finished_ = true;
    std::lock_guard lock(mutex_);
    return tail_;
}

std::vector<std::string> explainingLines(const std::string& messages, size_t count)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < messages.size()) {
        // "\r\n" yields an empty piece between the two, which the empty test drops.
        size_t to = messages.find_first_of("\r\n", from);
        if (to == std::string::npos)
            to = messages.size();
        std::string line = trimmed(messages.substr(from, to - from));
        if (!line.empty() && !isRoutine(line))
            lines.push_back(line);
        from = to + 1;
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
}
