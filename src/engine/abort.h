// The engine's internal consistency failure: a state the engine's own setup
// should have made impossible (a stream of an unhandled kind, a resampler
// that cannot be made). Engine thread; the run ends by EngineAbort
// (engine/ffmpeg.h), which ffmpeg_main's caller catches.
#pragma once

// Prints "Abort at <file>:<line>" to the library log and throws EngineAbort.
[[noreturn]] void engine_internal_abort(const char* file, int line);
