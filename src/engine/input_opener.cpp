/*
 * Keeps a process-wide list of openers and routes both opening and closing through it. The owner
 * returned by the open call must be handed back to the close call, as it decides who releases the
 * context.
 */
#include "engine/input_opener.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::vector<const EngineInputOpener*>& openers()
{
    // Built on first use, so registration does not depend on the order in which static objects are
    // initialized.
    static std::vector<const EngineInputOpener*> list;
    return list;
}

} // namespace

void engine_register_input_opener(const EngineInputOpener* opener)
{
    auto& list = openers();
    // Registering the same opener twice has no further effect.
    if (std::find(list.begin(), list.end(), opener) == list.end())
        list.push_back(opener);
}

void engine_unregister_input_opener(const EngineInputOpener* opener)
{
    auto& list = openers();
    list.erase(std::remove(list.begin(), list.end(), opener), list.end());
}

int engine_open_input_context(const char* filename, const AVInputFormat* format, AVDictionary** options,
                              AVFormatContext** ctx, const EngineInputOpener** owner)
{
    *owner = nullptr;
    for (const EngineInputOpener* opener : openers()) {
        int rc = opener->open(filename, ctx, opener->user);
        if (rc == 0)
            continue;
        if (rc > 0) {
            *owner = opener;
            return 0;
        }
        // A claimed name that fails stops the search; libavformat is not tried.
        return rc;
    }
    return avformat_open_input(ctx, filename, format, options);
}

void engine_close_input_context(AVFormatContext** ctx, const EngineInputOpener* owner)
{
    if (owner)
        owner->close(ctx, owner->user);
    else
        avformat_close_input(ctx);
}
