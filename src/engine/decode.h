// A packet's way from its input stream to the outputs it feeds: positions,
// decoding, the audio or video path for every frame, a copied stream's
// packets, and the drain of the encoders at the end of an input stream.
// The loop's thread (a pipelined run replays the same steps there as the
// decoding threads hand their frames back).
#pragma once

#include "engine/streams.h"

// Decodes `packet` (null: flush) of input stream `index` and hands the result
// to every output stream it feeds. 0, or -1 when the decoder rejected the data.
int engine_process_packet(TranscodeTables& t, int index, const AVPacket* packet);

// A decoded audio or video frame of input stream `index` goes to every output it feeds.
void engine_process_frame(TranscodeTables& t, int index, AVFrame* frame);

// Drains the encoders of the output streams fed by input stream `index`.
void engine_flush_encoders(TranscodeTables& t, int index);
