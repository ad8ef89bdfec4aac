/*
 * Logs the failing place before throwing, so it is recorded whoever catches the EngineAbort.
 */
#include "engine/abort.h"

#include "engine/run_hooks.h"

extern "C" {
#include <libavutil/log.h>
}

void engine_internal_abort(const char* file, int line)
{
    av_log(nullptr, AV_LOG_ERROR, "Abort at %s:%d\n", file, line);
    throw EngineAbort("internal consistency failure");
}
