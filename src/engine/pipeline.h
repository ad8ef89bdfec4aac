// The pipelined run of the transcoding loop, for -threads other than 1: each
// decoded input stream decodes on its own thread, each output stream encodes
// on its own thread, pictures are scaled as whole frames by workers (a
// scaler each; a further one joins only when pictures wait for one) and put
// back in order. Bounded queues of a few frames join them; the loop thread
// is woken when its condition holds, a unit of work comes back or a queue it
// empties is half full, and a thread that found its queue full goes on once
// it has emptied to half. No thread naps for a time: each waits for the
// hand-off it needs. A picture's
// further copies are left out once the run is stopped or its output full.
//
// The loop's thread still reads every packet and makes every decision it
// makes in the single loop (positions, frame-rate sync, audio sync, limits,
// errors) in the same order per stream, and it alone writes to the outputs,
// so timestamps, frame counts and stream layout are the single loop's. Where
// a check could end the loop (-t, -fs) or correct a discontinuity, it first
// waits until everything read so far has been processed.
//
// Runs that it does not fit (stream copy, subtitles, a foreign sync stream,
// several input files, -re, -vstats, frame limits) and runs without video,
// where it costs more than it gives, keep the single loop.
#pragma once

#include <memory>

#include "engine/streams.h"

// The run of `t` (tables built, codecs not open yet) can be pipelined.
bool pipeline_suits(const TranscodeTables& t);

// Thread counts of the codecs for a pipelined run: the MPEG-1/2 decoder and
// the MPEG-4 encoder work single-threaded (their threads cost more than they
// give here), x264 gets the run's thread count for its frame threads, at
// most one per two macroblock rows of the picture.
void pipeline_tune_codecs(TranscodeTables& t);

// Starts the threads (codecs open, headers written) and makes each output
// stream's `stage` the threads that encode for it; null when they cannot
// start, and the run goes on as the single loop. Every thread of the run
// reports its library messages to the run.
std::unique_ptr<PacketRoute> pipeline_start(TranscodeTables& t);
