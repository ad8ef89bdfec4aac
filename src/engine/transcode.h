// The transcoding loop: connects every output stream to an input stream,
// opens the encoders and decoders, writes the headers (transcode_setup.h),
// moves packets from the inputs to the outputs until the inputs end (or a
// limit, the stop source or the picture bound ends the run), flushes the
// codecs, writes the trailers and the final report.
//
// Works on the run context on the run's thread. engine_transcode returns 0,
// or a negative value when its setup fails, a write to an output fails, an
// input fails to read (other than by ending) or the run wrote far more
// pictures than its input can hold; in the last three cases the outputs still
// get their trailers. Internal consistency failures throw EngineAbort.
#pragma once

struct RunContext;

int engine_transcode(RunContext& run);
