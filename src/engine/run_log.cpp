/*
 * Keeps a run's engine and library messages as two separate bounded tails behind one mutex, which
 * is also held across the echo to standard error.
 */
#include "engine/run_log.h"

#include <cstdio>

namespace {

// What explains a failed run is near its end.
constexpr size_t kKeptBytes = 8192;

void keep_tail(std::string& kept, std::string_view text)
{
    kept.append(text);
    // Cutting to 8192 bytes only after 16384 are passed spares short messages an erase each.
    if (kept.size() > 2 * kKeptBytes)
        kept.erase(0, kept.size() - kKeptBytes);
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
