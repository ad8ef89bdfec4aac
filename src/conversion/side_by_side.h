// Rows side by side: a job of several rows with Threads above 1 converts up
// to K of them at once, each in a lane of its own: a thread, an engine
// runner made like the session's (its own runs, logs and argument lists), a
// DVD hand-off lane (its own description and placeholder) and the row's own
// temporary file. Rows start in job order as lanes come free; each row's
// file, failure and cut are its own and join the job's in job order once
// every lane has ended. The worker thread is lane 0.
//
// Pause holds every lane at its run's next progress report and keeps lanes
// from starting rows; Stop ends every running run and starts no more rows;
// a fault ends the job once the running rows are done. A row is what makes
// one file: planRow on the worker thread, convertRow in a lane, then
// recordRow and the row's end in the job's progress.
#pragma once

#include <cstddef>

struct Job;
struct ProfileRecord;

struct RowSplit {
    int lanes = 1;      // rows converted at once
    int runThreads = 1; // each run's engine thread count
};

// How a job of `rows` rows of `profile` splits `threads` (the Threads
// setting's engine thread count): a lane per thread, as far as there are
// rows (and hand-off lanes). An audio-only run keeps the engine's single
// loop, one core. A video run's pipeline keeps little more than one core
// busy on a DVD, bound by its one MPEG-2 decoding thread, so a video row
// too takes a lane per thread: many short rows run as that many single
// loops (measured: 99 one-second MPEG-4 chapters in 0.8 s on 15 lanes,
// 1.9 s on 5 lanes of 3 threads), and the threads beyond one a row are
// shared out as each run's own. One lane keeps `threads` for the one run at
// a time.
RowSplit splitThreads(int threads, const ProfileRecord& profile, size_t rows);

// Converts the job's rows in `split.lanes` lanes; returns once every lane
// has ended. Worker thread.
void convertSideBySide(Job& job, RowSplit split);
