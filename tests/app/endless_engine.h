// Fakes for the desktop program's job tests: an engine that reports
// progress until it is asked to stop, and desktop services that record
// what they were asked and never power anything off.
#pragma once

#include "engine/ffmpeg.h"
#include "platform/desktop.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Reports 0.1 s more output every 2 ms until it is asked to stop.
struct EndlessEngine {
    static inline std::atomic<bool> stopRequested{false};
    static inline std::atomic<int> reports{0};
    static inline ProgressCallback callback = nullptr;
    static inline void* user = nullptr;

    static int run(int, char**)
    {
        stopRequested = false;
        ProgressReport report{};
        for (int i = 0; i < 10000 && !stopRequested; ++i) {
            report.encoded_time = 0.1 * i;
            callback(&report, user);
            ++reports;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return stopRequested ? -2 : 0;
    }
    static void requestStop() { stopRequested = true; }
    static void setCallback(ProgressCallback cb, void* u)
    {
        callback = cb;
        user = u;
    }
};

// Records "off ", "on " and "shutdown " in the order asked, and apart from
// them the notifications ("<summary>: <body>"), whose coming depends on
// which window the test platform holds active.
struct FakeDesktop : DesktopServices {
    void screenSaverOff() override { calls += "off "; }
    void screenSaverOn() override { calls += "on "; }
    bool shutdownComputer() override
    {
        calls += "shutdown ";
        return true;
    }
    void notify(const std::string& summary, const std::string& body) override
    {
        notified.push_back(summary + ": " + body);
    }
    std::string calls;
    std::vector<std::string> notified;
};

} // namespace testsupport
