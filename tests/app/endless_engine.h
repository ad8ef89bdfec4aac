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

// Reports 0.1 s more output every 2 ms until its stop source says stop.
struct EndlessEngine {
    static inline std::atomic<int> reports{0};

    static int run(int, char**, const EngineRunHooks& hooks)
    {
        ProgressReport report{};
        for (int i = 0; i < 10000 && !hooks.stop->stop_requested(); ++i) {
            report.encoded_time = 0.1 * i;
            hooks.progress(&report, hooks.progress_user);
            ++reports;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return hooks.stop->stop_requested() ? -2 : 0;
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
