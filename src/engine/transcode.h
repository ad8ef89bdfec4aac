// The transcoding loop: opens the encoders and decoders of the streams that
// output setup chose, writes the headers, moves packets from the inputs to the
// outputs until the inputs end (or a limit or the stop flag ends the run),
// flushes, writes the trailers and prints the final report.
//
// Works on the process-wide EngineOptions/EngineRunState on the calling
// thread. Returns 0, or a negative value when its setup fails or a write to
// an output fails.
#pragma once

int engine_transcode();
