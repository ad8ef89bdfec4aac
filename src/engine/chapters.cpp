/*
 * Builds a context's chapter list one entry at a time, and can move the entries out to a vector
 * and later back, trimmed to the real end. While they are in the vector, it owns them.
 */
#include "engine/chapters.h"

#include <algorithm>

namespace {

void free_chapter(AVChapter* c)
{
    av_dict_free(&c->metadata);
    av_free(c);
}

} // namespace

bool engine_add_chapter(AVFormatContext* ctx, int64_t id, AVRational time_base, int64_t start, int64_t end,
                        const char* title, const AVDictionary* metadata)
{
    auto* list = static_cast<AVChapter**>(av_realloc_array(ctx->chapters, ctx->nb_chapters + 1, sizeof(AVChapter*)));
    if (!list)
        return false;
    // Stored at once, since the reallocation may have moved the array; if the next allocation
    // fails, the context still has a valid list and an unchanged count.
    ctx->chapters = list;
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter)
        return false;
    chapter->id = id;
    chapter->time_base = time_base;
    chapter->start = start;
    chapter->end = end;
    av_dict_copy(&chapter->metadata, metadata, 0);
    if (title)
        av_dict_set(&chapter->metadata, "title", title, 0);
    list[ctx->nb_chapters++] = chapter;
    return true;
}

void engine_hold_chapters(AVFormatContext* ctx, std::vector<AVChapter*>& held)
{
    held.insert(held.end(), ctx->chapters, ctx->chapters + ctx->nb_chapters);
    // Frees only the pointer array; the chapters now belong to `held`.
    av_freep(&ctx->chapters);
    ctx->nb_chapters = 0;
}

void engine_give_chapters(AVFormatContext* ctx, std::vector<AVChapter*>& held, int64_t end, AVRational time_base)
{
    std::vector<AVChapter*> before;
    for (AVChapter* c : held) {
        // Compared in the chapter's own units: an end of 5000000 in 1/1000000 is 5000 in 1/1000,
        // so a chapter starting at 5000 is freed.
        if (c->start < av_rescale_q(end, time_base, c->time_base))
            before.push_back(c);
        else
            free_chapter(c);
    }
    held.clear();
    if (!before.empty())
        before.back()->end = av_rescale_q(end, time_base, before.back()->time_base);
    auto* list = before.size() >= 2 ? static_cast<AVChapter**>(av_malloc_array(before.size(), sizeof(AVChapter*)))
                                    : nullptr;
    // Also reached when the allocation fails.
    if (!list) {
        engine_free_chapters(before);
        return;
    }
    std::copy(before.begin(), before.end(), list);
    ctx->chapters = list;
    ctx->nb_chapters = unsigned(before.size());
}

void engine_free_chapters(std::vector<AVChapter*>& held)
{
    for (AVChapter* c : held)
        free_chapter(c);
    held.clear();
}
