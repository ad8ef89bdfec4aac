// The transcoding engine's entry: one call converts what its argument vector
// describes ("-i" inputs, options, output file names).
//
// Every call builds a run context of its own (run_context.h) that holds all
// of that run's state and frees everything the run opened when the call
// returns, by a result or by EngineAbort. Several runs may go on at once on
// different threads of one process; the only process-wide things are the
// libraries' initialisation and the one library log callback, which hands
// each message to the run whose thread issued it.
//
// A run's hooks say what it obeys and where its output goes: the stop source
// is asked before the first packet and after every packet (and by every
// thread of a pipelined run); the progress callback is called on the calling
// thread, synchronously; every message of the run, the engine's own and the
// libraries', goes into its log (engine/run_log.h). With "-threads N" other
// than 1 the decoding, scaling and encoding run on threads of their own for
// the length of the call, with the single loop's results (pipeline.h).
//
// Results: 0 converted; -1 no input or no output accepted (bad options, an
// input that cannot be opened, no output format); -2 stopped by the stop
// source (the outputs are complete up to that point); -3 the transcoding
// setup failed, a write to an output failed or the run wrote far more
// pictures than its input can hold. Fatal failures of output setup (an
// existing file not to be replaced, a file that cannot be created) and of
// internal checks throw EngineAbort.
#pragma once

#include "engine/run_hooks.h"

// A run with no stop, no progress callback and its messages on standard error.
int ffmpeg_main(int argc, char** argv);
int ffmpeg_run(int argc, char** argv, const EngineRunHooks& hooks);

// The libraries' one-time set-up (the log callback); ffmpeg_run does it on
// its first call. From then on a library message issued outside any run
// goes nowhere.
void engine_initialise();
