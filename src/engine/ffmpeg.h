// The transcoding engine's entry: one call of ffmpeg_main converts what its
// argument vector describes ("-i" inputs, options, output file names), with
// messages on standard error.
//
// Runs on the calling thread and is not re-entrant: one run at a time, all
// state process-wide; with "-threads N" other than 1 the decoding, scaling
// and encoding run on threads of their own for the length of the call, with
// the single loop's results (pipeline.h). engine_request_stop may be called
// from any thread; the run reads the flag before the first packet and after
// every packet. The progress callback is called on the calling thread,
// synchronously.
//
// Results: 0 converted; -1 no input or no output accepted (bad options, an
// input that cannot be opened, no output format); -2 stopped by
// engine_request_stop (the outputs are complete up to that point); -3 the
// transcoding setup failed or a write to an output failed. Fatal failures
// of output setup (an existing file not to be replaced, a file that cannot
// be created) and of internal checks throw EngineAbort; the next run
// releases whatever the aborted one left open.
#pragma once

#include <cstdint>
#include <stdexcept>

struct ProgressReport {
    int64_t frame_count;   // frames written to the first video output stream
    double encoded_time;   // seconds of output so far, at least 0.01
    int64_t output_size;   // KiB written to the first output file
    char status_text[2048];
};

// `report` is valid only during the call.
using ProgressCallback = void (*)(const ProgressReport* report, void* user);

// Ends an engine run at once; the caller's guard catches it.
class EngineAbort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int ffmpeg_main(int argc, char** argv);
void engine_request_stop();
void engine_set_progress_callback(ProgressCallback callback, void* user);
// The thread count "-threads 0" stands for: the online processors, at most 16.
int engine_automatic_threads();
