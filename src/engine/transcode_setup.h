// The transcoding loop's setup: builds the stream tables from the run's
// inputs, outputs and maps, chooses each stream's conversion, opens the
// encoders and decoders (tuned for a pipelined run where it suits) and writes
// the headers. The run's thread only. False, with the message said, when a
// step fails; the tables then hold what was made, for their release.
#pragma once

#include "engine/streams.h"

bool transcode_setup(TranscodeTables& t);
