#include "engine/ffmpeg.h"

#include "engine/options.h"
#include "engine/output.h"
#include "engine/run_context.h"
#include "engine/streams.h"
#include "engine/transcode.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

namespace {

// The libraries' own threads (x264's frame threads, a decoder's) carry no
// run; their messages come with the codec context, whose opaque field the
// run sets to itself.
const RunContext* run_of_codec(void* avcl)
{
    if (!avcl || *static_cast<const AVClass**>(avcl) != avcodec_get_class())
        return nullptr;
    return static_cast<const RunContext*>(static_cast<AVCodecContext*>(avcl)->opaque);
}

// The one library log callback of the process: a message goes into the log
// of the run it belongs to, or nowhere.
void route_library_message(void* avcl, int level, const char* format, va_list args)
{
    const RunContext* run = engine_thread_run();
    if (!run)
        run = run_of_codec(avcl);
    if (!run || level > run->library_log_level)
        return;
    // A message may come in pieces; the prefix belongs to the first.
    thread_local int print_prefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    run->log.add(MessageOrigin::Library, line);
}

// Opens the files of outputs named before any input was open.
void open_deferred_outputs(RunContext& run)
{
    for (EngineOutput& out : run.outputs)
        if (out.file_deferred)
            engine_open_output_file(run, out);
}

// A write error the muxer kept to itself (full disk, I/O error) still
// fails the run.
bool output_write_failed(RunContext& run)
{
    bool failed = run.output_write_failed;
    for (size_t i = 0; i < run.outputs.size(); ++i) {
        EngineOutput& out = run.outputs[i];
        if (!out.file_opened || !out.ctx->pb)
            continue;
        avio_flush(out.ctx->pb);
        if (out.ctx->pb->error < 0 && !failed)
            engine_message(run, "Error while writing output file #%d%s\n", int(i), engine_write_failure(out.ctx).c_str());
        failed = failed || out.ctx->pb->error < 0;
    }
    return failed;
}

int run_engine(RunContext& run, int argc, char** argv)
{
    engine_parse_arguments(run, argc, argv, engine_option_table(), engine_option_count());
    if (run.outputs.empty()) {
        engine_message(run, "Must supply at least one output file\n");
        return -1;
    }
    if (run.inputs.empty())
        return -1;
    open_deferred_outputs(run);

    const int64_t started = av_gettime();
    const int transcoded = engine_transcode(run);
    const int64_t elapsed = av_gettime() - started;
    if (run.options.benchmark)
        engine_message(run, "bench: utime=%0.3fs\n", double(elapsed) / 1000000.0);

    const bool write_failed = output_write_failed(run);
    engine_close_all(run);
    if (run.stop_requested()) {
        engine_message(run, "Received signal %d: terminating.\n", 1);
        return -2;
    }
    return (transcoded != 0 || write_failed) ? -3 : 0;
}

} // namespace

void engine_initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Formats and codecs of today's libraries need no registration; what
        // is left is the log, whose messages go to the run that issues them.
        av_log_set_callback(route_library_message);
    });
}

int ffmpeg_main(int argc, char** argv)
{
    return ffmpeg_run(argc, argv, EngineRunHooks{});
}

int ffmpeg_run(int argc, char** argv, const EngineRunHooks& hooks)
{
    engine_initialise();
    RunContext run(hooks);
    RunThread thread(run);
    return run_engine(run, argc, argv);
}
