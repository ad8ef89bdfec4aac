// JobResult: the conversion job's process-wide result code. The progress
// dialog sets it to kJobFinished before a job and to kJobStopped on Stop (UI
// thread); the engine runner sets kJobFailed when a fault escapes the engine
// (worker thread); the job loop reads it between rows to know whether to go on.
#pragma once

#include <atomic>

inline constexpr int kJobFinished = 0; // also: still running
inline constexpr int kJobStopped = 1;
inline constexpr int kJobFailed = 3;

inline std::atomic<int> JobResult{kJobFinished};
