// What the end-to-end tests put in the place of a front end around the
// session: no track lists, recorded notices, no desktop services, and the
// window's way of running a job (the worker, and a user who may press Stop).
// Header-only.
#pragma once

#include "conversion/worker.h"
#include "platform/desktop.h"
#include "platform/notice.h"
#include "session/track_lists.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

struct RecordedNotices : NoticeSink {
    std::vector<std::string> shown;
    void show(const std::string& text, NoticeIcon) override { shown.push_back(text); }
};

struct NoDesktop : DesktopServices {
    void screenSaverOff() override {}
    void screenSaverOn() override {}
    bool shutdownComputer() override { return false; }
};

// Runs the job on the worker as the progress dialog does; with `stopOnOutput`
// the user presses Stop at the first progress report that shows output.
struct WorkerFront : JobFront {
    bool stopOnOutput = false;

    int runWithProgress(Job& job) override
    {
        struct View : ProgressView {
            std::atomic<bool> output{false};
            void showPercent(int percent, const std::string&) override { output = output || percent > 0; }
            void showStatus(const std::string&) override {}
            void endProgress(int) override {}
        } view;
        ConversionWorker worker(job, view);
        worker.start();
        while (stopOnOutput && !worker.finished() && !view.output)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stopOnOutput)
            worker.stop();
        worker.join();
        return 100;
    }
};
