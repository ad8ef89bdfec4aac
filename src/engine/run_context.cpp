#include "engine/run_context.h"

#include "engine/input_opener.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void close_output(EngineOutput& out)
{
    for (EngineOutputStream& ost : out.streams)
        avcodec_free_context(&ost.encoder);
    if (out.ctx) {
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
    run.outputs.clear();
    run.inputs.clear();
}
