/*
 * Builds and tears down a run's state, formats its messages and ties threads to it. Destroying a
 * RunContext closes its outputs, then its inputs, then the statistics file. engine_message formats
 * text into the run's log, and RunThread records in a thread-local pointer which run the current
 * thread works for, which engine_thread_run reads back.
 */
#include "engine/run_context.h"

#include "engine/chapters.h"
#include "engine/input_opener.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

thread_local const RunContext* t_run = nullptr;

void close_output(EngineOutput& out)
{
    // Encoder contexts are allocated apart from the format context, so freeing out.ctx would not
    // release them.
    for (EngineOutputStream& ost : out.streams)
        avcodec_free_context(&ost.encoder);
    engine_free_chapters(out.held_chapters);
    if (out.ctx) {
        // Must come before the format context is freed, since that neither closes pb nor leaves a
        // pointer to reach it by.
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

// log may refer to own_log_, which is declared later and not yet constructed here; binding the
// reference is fine as long as nothing uses it before then. A log passed in the hooks must outlive
// the run.
RunContext::RunContext(const EngineRunHooks& hooks)
    : library_log_level(AV_LOG_INFO)
    , stop(hooks.stop)
    , progress(hooks.progress)
    , progress_user(hooks.progress_user)
    , log(hooks.log ? *hooks.log : own_log_)
    , own_log_(true)
{
}

RunContext::~RunContext()
{
    engine_close_all(*this);
    if (report.vstats)
        fclose(report.vstats);
}

void engine_close_all(RunContext& run)
{
    for (EngineOutput& out : run.outputs)
        close_output(out);
    for (EngineInput& in : run.inputs)
        close_input(in);
    // Empty lists make a second call do nothing, so the destructor can follow an earlier explicit
    // close.
    run.outputs.clear();
    run.inputs.clear();
}

void engine_message(const RunContext& run, const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (size_t(n) < sizeof small) {
        run.log.add(MessageOrigin::Engine, std::string_view(small, size_t(n)));
        return;
    }
    // Messages of 512 characters or more are formatted again at full size, with one extra byte for
    // the terminator. The first pass used up args, so it has to be started anew.
    std::vector<char> large(size_t(n) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    run.log.add(MessageOrigin::Engine, std::string_view(large.data(), size_t(n)));
}

void engine_system_error(const RunContext& run, const char* what)
{
    // Saved first because the calls that follow may change errno.
    const int error = errno;
    engine_message(run, "%s: %s\n", what, std::strerror(error));
}

// Keeping the previous run lets these objects nest. They must be destroyed on the thread that made
// them, in reverse order, and before the run itself goes away.
RunThread::RunThread(const RunContext& run) : previous_(t_run)
{
    t_run = &run;
}

RunThread::~RunThread()
{
    t_run = previous_;
}

const RunContext* engine_thread_run()
{
    return t_run;
}
