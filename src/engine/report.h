// Progress and statistics reporting: the periodic and final progress reports
// handed to the host's callback, the summary line of the byte counters and
// the -vstats lines.
//
// The run's thread only; the run's callback is called synchronously from
// here. The time of the last periodic report, the report record and the
// statistics file belong to the run.
#pragma once

#include "engine/streams.h"

// A periodic report (at most every 0.5 s; the first of the run only
// starts the clock) or the final one, which also prints the summary line.
void engine_report_progress(const TranscodeTables& t, bool final);

// One -vstats line for a written video frame of `frame_size` bytes.
void engine_write_vstats(RunContext& run, const OutputStreamState& ost, int frame_size);
