// What a host hands an engine run and gets back from it: the progress record
// and callback, the stop source the run obeys, the hooks that carry them and
// the log, and the exception that ends a run at once. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

class EngineLog;

struct ProgressReport {
    int64_t frame_count;   // frames written to the first video output stream
    double encoded_time;   // seconds of output so far, at least 0.01
    int64_t output_size;   // KiB written to the first output file
    char status_text[2048];
};

// `report` is valid only during the call.
using ProgressCallback = void (*)(const ProgressReport* report, void* user);

// What a run asks whether to stop; any thread may raise it, the run's
// threads ask it.
class EngineStopSource {
public:
    virtual ~EngineStopSource() = default;
    virtual bool stop_requested() const = 0;
};

// A stop source of its own, for a caller without a job.
class EngineStopFlag final : public EngineStopSource {
public:
    void request() { raised_ = true; }
    bool stop_requested() const override { return raised_; }

private:
    std::atomic<bool> raised_{false};
};

// Where a segment run's piece stands in the longer run's file (segment.h),
// for the joiner: filled in once the run has opened its encoders.
struct EngineSegmentReport {
    bool filled = false;
    // Video: the longer run's frame index of the piece's first frame, at
    // the encoder's frame rate.
    int64_t first_frame = 0;
    int frame_rate_num = 0, frame_rate_den = 1;
    // Audio, in encoder frames of `audio_frame_samples` at `sample_rate`:
    // the longer run's index of the piece's first audio packet, of its first
    // one that is not pre-roll (the piece's own audio starts there), and of
    // the first that is the next piece's (INT64_MAX without an end).
    int64_t first_audio_frame = 0;
    int64_t own_audio_frame = 0;
    int64_t end_audio_frame = INT64_MAX;
    int audio_frame_samples = 0;
    int sample_rate = 0;
};

struct EngineRunHooks {
    const EngineStopSource* stop = nullptr; // null: the run is never stopped
    ProgressCallback progress = nullptr;
    void* progress_user = nullptr;
    // Null: the run keeps a log of its own that writes to standard error.
    EngineLog* log = nullptr;
    // A segment run (-segment) reports its piece here; null: nobody asks.
    EngineSegmentReport* segment = nullptr;
};

// Ends an engine run at once; the caller's guard catches it.
class EngineAbort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The thread count "-threads 0" stands for: the processors the calling thread
// may run on, at most 16.
int engine_automatic_threads();
