/*
 * Looks codecs up by exact name and kind, and turns a codec option's value into either a copy flag
 * or an identifier.
 */
#include "engine/codecs.h"

#include "engine/run_context.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

AVCodecID engine_find_codec_id(const char* name, AVMediaType kind)
{
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it))
        if (codec->type == kind && std::strcmp(codec->name, name) == 0)
            return codec->id;
    return AV_CODEC_ID_NONE;
}

void engine_set_codec(RunContext& run, const char* arg, AVMediaType kind, AVCodecID* id, int* copy)
{
    if (std::strcmp(arg, "copy") == 0) {
        *copy = 1;
        // `*id` stays as it was.
        return;
    }
    // The name is a codec's, not a format's: "libx264" gives AV_CODEC_ID_H264.
    const AVCodecID found = engine_find_codec_id(arg, kind);
    if (found == AV_CODEC_ID_NONE) {
        engine_message(run, "Unknown codec '%s'\n", arg);
        return;
    }
    *id = found;
}
