// velmora-cli's progress: which files the job writes and how far it is. The
// worker tells the view one call at a time, on the thread of the row that
// reported; the view reads the job's progress (job_progress.h) and its
// fixed rows and names then.
//
// Text, on the command's message stream: one updating line on a terminal,
// else a line every few seconds, and each file that is made whole ends with
// its line at 100 %:
//   [2/3] MOVIE_0001.mp4   45%  00:00:12 / 00:00:27    Elapsed Time: 00:00:20    Left: 00:00:30
// (the file's percentage and encoded time; the job's elapsed time and, once
// a few seconds have passed, the time the job has left). While rows go side
// by side the updating line is the job's, with how many files are being
// written and how many rows are done:
//   Writing 3 files, 5 of 9 done  45%  00:01:07 / 00:02:30    Elapsed Time: 00:00:20    Left: 00:00:30
// JSON, on standard output, for scripts and front ends: one object a line
// for each file being written at every report, and at each whole file's end:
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
    void rowDone(size_t row, bool whole) override;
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
    // The job's line while rows go side by side.
    void showJob(const JobSnapshot& now);
    // Writes `line`: over the updating line on a terminal, else when a
    // line is due (or `last`).
    void write(const std::string& line, bool last);
    double elapsed() const;
    std::optional<double> left() const;

    const Job& job_;
    ProgressFormat format_;
    std::FILE* messages_;
    std::function<void()> ended_;
    bool terminal_;
    int jobPercent_ = 0;
    bool lineOpen_ = false; // an updating line not ended yet
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastLine_{};
};
