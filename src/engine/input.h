// Input opening, the handler of -i: opens one input through the registered
// input openers or libavformat, probes it, applies -ss, records its
// timestamp offset and copies its streams' parameters into g_engine_options
// so that a later output defaults to them.
//
// Engine thread only. A failure prints its message and leaves the input out
// (the run then ends with -1); a stream of a kind the engine cannot handle
// throws EngineAbort. The input is closed by engine_close_all.
#pragma once

void engine_open_input(const char* filename);

// The message for a file name that lacks an image number.
void engine_print_image_filename_error(const char* filename);
