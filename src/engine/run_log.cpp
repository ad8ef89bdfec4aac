#include "engine/run_log.h"

#include "engine/run_context.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

// What explains a failed run is near its end.
constexpr size_t kKeptBytes = 8192;

thread_local const RunContext* t_run = nullptr;

void keep_tail(std::string& kept, std::string_view text)
{
    kept.append(text);
    if (kept.size() > 2 * kKeptBytes)
        kept.erase(0, kept.size() - kKeptBytes);
}

// The libraries' own threads (x264's frame threads, a decoder's) carry no
// mark; their messages come with the codec context, whose opaque field the
// run sets to itself.
const RunContext* run_of_codec(void* avcl)
{
    if (!avcl || *static_cast<const AVClass**>(avcl) != avcodec_get_class())
        return nullptr;
    return static_cast<const RunContext*>(static_cast<AVCodecContext*>(avcl)->opaque);
}

} // namespace

void EngineLog::add(MessageOrigin origin, std::string_view text)
{
    std::lock_guard lock(mutex_);
    keep_tail(origin == MessageOrigin::Engine ? engine_ : library_, text);
    if (echo_)
        std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string EngineLog::engine_text() const
{
    std::lock_guard lock(mutex_);
    return engine_;
}

std::string EngineLog::library_text() const
{
    std::lock_guard lock(mutex_);
    return library_;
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
    std::vector<char> large(size_t(n) + 1);
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    run.log.add(MessageOrigin::Engine, std::string_view(large.data(), size_t(n)));
}

void engine_system_error(const RunContext& run, const char* what)
{
    const int error = errno;
    engine_message(run, "%s: %s\n", what, std::strerror(error));
}

RunThread::RunThread(const RunContext& run) : previous_(t_run)
{
    t_run = &run;
}

RunThread::~RunThread()
{
    t_run = previous_;
}

void engine_library_log(void* avcl, int level, const char* format, va_list args)
{
    const RunContext* run = t_run ? t_run : run_of_codec(avcl);
    if (!run || level > run->library_log_level)
        return;
    // A message may come in pieces; the prefix belongs to the first.
    thread_local int print_prefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    run->log.add(MessageOrigin::Library, line);
}
