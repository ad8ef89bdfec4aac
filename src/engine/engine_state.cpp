/*
 * Holds the options and run state as globals, and releases what the run opened. Closing empties
 * the input and output lists; a reset closes first, then puts options, maps, counters and flags
 * back to their starting values.
 */
#include "engine/engine_state.h"

#include "engine/chapters.h"
#include "engine/input_opener.h"

EngineOptions g_engine_options;
EngineRunState g_engine_run;

namespace {

void close_output(EngineOutput& out)
{
    for (EngineOutputStream& ost : out.streams)
        avcodec_free_context(&ost.encoder);
    // Chapters still held are not in the context's list, so freeing the context would not free
    // them.
    engine_free_chapters(out.held_chapters);
    if (out.ctx) {
        // The file is closed while the context still exists, since `pb` is reached through it.
        if (out.file_opened)
            avio_closep(&out.ctx->pb);
        avformat_free_context(out.ctx);
        out.ctx = nullptr;
    }
}

void close_input(EngineInput& in)
{
    for (EngineInputStream& ist : in.streams)
        avcodec_free_context(&ist.decoder);
    if (in.ctx)
        engine_close_input_context(&in.ctx, in.owner);
}

} // namespace

void engine_close_all()
{
    for (EngineOutput& out : g_engine_run.outputs)
        close_output(out);
    for (EngineInput& in : g_engine_run.inputs)
        close_input(in);
    g_engine_run.outputs.clear();
    g_engine_run.inputs.clear();
}

void engine_reset()
{
    engine_close_all();
    g_engine_options = EngineOptions{};
    EngineRunState& run = g_engine_run;
    run.stream_maps.clear();
    run.meta_data_maps.clear();
    run.video_size = run.audio_size = run.extra_size = 0;
    run.dup_frames = run.drop_frames = 0;
    run.output_write_failed = false;
    run.stop = 0;
}
