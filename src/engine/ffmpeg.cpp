#include "engine/ffmpeg.h"

#include "engine/engine_state.h"
#include "engine/options.h"
#include "engine/output.h"
#include "engine/transcode.h"

#include <cstdio>

extern "C" {
#include <libavutil/time.h>
}

ProgressCallback g_engine_progress_callback = nullptr;
void* g_engine_progress_user = nullptr;

namespace {

// Opens the files of outputs named before any input was open.
void open_deferred_outputs()
{
    for (EngineOutput& out : g_engine_run.outputs)
        if (out.file_deferred)
            engine_open_output_file(out);
}

// A write error the muxer kept to itself (full disk, I/O error) still
// fails the run.
bool output_write_failed()
{
    bool failed = g_engine_run.output_write_failed;
    for (size_t i = 0; i < g_engine_run.outputs.size(); ++i) {
        EngineOutput& out = g_engine_run.outputs[i];
        if (!out.file_opened || !out.ctx->pb)
            continue;
        avio_flush(out.ctx->pb);
        if (out.ctx->pb->error < 0 && !failed)
            std::fprintf(stderr, "Error while writing output file #%d%s\n", int(i), engine_write_failure(out.ctx).c_str());
        failed = failed || out.ctx->pb->error < 0;
    }
    return failed;
}

} // namespace

void engine_request_stop()
{
    g_engine_run.stop = 1;
}

void engine_set_progress_callback(ProgressCallback callback, void* user)
{
    g_engine_progress_callback = callback;
    g_engine_progress_user = user;
}

int ffmpeg_main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    engine_reset();
    engine_parse_arguments(argc, argv, engine_option_table(), engine_option_count());

    if (g_engine_run.outputs.empty()) {
        std::fprintf(stderr, "Must supply at least one output file\n");
        engine_close_all();
        return -1;
    }
    if (g_engine_run.inputs.empty()) {
        engine_close_all();
        return -1;
    }
    open_deferred_outputs();

    const int64_t started = av_gettime();
    const int transcoded = engine_transcode();
    const int64_t elapsed = av_gettime() - started;
    if (g_engine_options.benchmark)
        std::fprintf(stderr, "bench: utime=%0.3fs\n", double(elapsed) / 1000000.0);

    const bool write_failed = output_write_failed();
    engine_close_all();
    if (g_engine_run.stop) {
        std::fprintf(stderr, "Received signal %d: terminating.\n", int(g_engine_run.stop));
        return -2;
    }
    return (transcoded != 0 || write_failed) ? -3 : 0;
}
