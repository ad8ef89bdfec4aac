// Input opening, the handler of -i: opens one input through the registered
// input openers or libavformat, probes it, applies -ss, records its
// timestamp offset and copies its streams' parameters into the run's options
// so that a later output defaults to them.
//
// The run's thread only. A failure says so and leaves the input out (the run
// then ends with -1); a stream of a kind the engine cannot handle throws
// EngineAbort. The input is closed with the run.
#pragma once

struct RunContext;

void engine_open_input(RunContext& run, const char* filename);

// The message for a file name that lacks an image number.
void engine_print_image_filename_error(const RunContext& run, const char* filename);
