#include "engine/chapters.h"

bool engine_add_chapter(AVFormatContext* ctx, int64_t id, AVRational time_base, int64_t start, int64_t end,
                        const char* title, const AVDictionary* metadata)
{
    auto* list = static_cast<AVChapter**>(av_realloc_array(ctx->chapters, ctx->nb_chapters + 1, sizeof(AVChapter*)));
    if (!list)
        return false;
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
