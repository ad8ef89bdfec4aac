// velmora-cli's progress: which file the job writes and how far it is. The
// worker tells the view on its own thread; the view reads the job there too
// (the row under way, its output, the failures so far), so it needs no lock.
//
// Text, on the command's message stream: one updating line on a terminal,
// else a line every few seconds, and each file that is made whole ends with
// its line at 100 %:
//   [2/3] MOVIE_0001.mp4   45%  00:00:12 / 00:00:27    Elapsed Time: 00:00:20    Left: 00:00:30
// (the file's percentage and encoded time; the job's elapsed time and, once
// a few seconds have passed, the time the job has left).
// JSON, on standard output, for scripts and front ends: one object a line
// at every report and at each whole file's end:
//   {"file":"/out/MOVIE_0001.mp4","row":2,"rows":3,"percent":45,
//    "encoded":12.0,"elapsed":20.1,"left":30}      ("left":null before it is known)
#pragma once

#include "conversion/worker.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

enum class ProgressFormat { Text, Json };

class CliProgressView : public ProgressView {
public:
    // `ended` runs on the worker thread after the last line.
    CliProgressView(const Job& job, ProgressFormat format, std::FILE* messages, std::function<void()> ended);

    void showPercent(int percent, const std::string& barText) override;
    void showStatus(const std::string& text) override;
    void endProgress(int result) override;

private:
    struct Snapshot {
        size_t row = 0;
        std::string file;
        double encoded = 0;
        double length = 0;
        int percent = 0;
        double elapsed = 0;
        std::optional<double> left;
    };

    Snapshot snapshot(size_t row, double encoded) const;
    void show(const Snapshot& s, bool last);
    // Ends the lines of the rows the worker has left behind.
    void closeRowsBefore(size_t row);

    const Job& job_;
    ProgressFormat format_;
    std::FILE* messages_;
    std::function<void()> ended_;
    bool terminal_;
    int jobPercent_ = 0;
    size_t openRow_ = 0;       // the row the last lines were about
    bool openRowShown_ = false; // a line of it has been written
    size_t failuresBefore_ = 0; // job.failures when that row began
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastLine_{};
};
