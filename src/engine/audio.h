// The audio path: decoded audio of one input stream becomes encoded packets of
// every output audio stream it feeds. Between decoder, volume, resampler and
// encoder the samples are interleaved signed 16-bit; they take the encoder's
// own sample format only just before encoding.
//
// The run's thread only. The scratch buffers belong to the run and only grow;
// the resamplers, converters, frames and FIFOs of a stream are released by
// audio_release_output / audio_release_input at the end of the run. A
// resampler that cannot be created throws EngineAbort.
#pragma once

#include <cstdint>

#include "engine/streams.h"

// Decides whether `ost` resamples audio from `ist` (creating the resampler)
// and records the decoder format the output side expects. `initial` is the
// setup before the decoder opens, when an AC-3 or DTS decoder can still be
// asked to downmix.
void audio_setup_stream(const RunContext& run, OutputStreamState& ost, InputStreamState& ist, bool initial);

// Creates the sample FIFO and the encoder-format converter of an opened encoder.
bool audio_open_output(OutputStreamState& ost);

// Follows format changes, converts to interleaved s16, advances the input
// position, applies the volume and writes the audio to every output it feeds.
void audio_process_frame(TranscodeTables& t, int index, const AVFrame* frame);

// Keeps the audio in step with the timestamps, resamples, cuts whole encoder
// frames and encodes them.
void engine_write_audio(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, const uint8_t* samples,
                        int size);

// Applies the -vol factor to interleaved s16 samples in place.
void apply_volume(int16_t* samples, int count, int volume);

void audio_release_output(OutputStreamState& ost);
void audio_release_input(InputStreamState& ist);
