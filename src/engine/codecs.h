// Codecs by the names the command line gives them. Any thread.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

struct RunContext;

// Codec identifier of the first codec of the library's list with this name
// and kind; AV_CODEC_ID_NONE when there is none.
AVCodecID engine_find_codec_id(const char* name, AVMediaType kind);

// Codec identifier for -vcodec/-acodec/-scodec style values ("copy" sets
// `*copy`); says "Unknown codec" and leaves the target unchanged when there is
// none. The run's thread.
void engine_set_codec(RunContext& run, const char* arg, AVMediaType kind, AVCodecID* id, int* copy);
