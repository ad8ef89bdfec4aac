// Chapter lists of format contexts: libavformat keeps its own chapter
// builder private, so inputs (the DVD input) and outputs add theirs here.
// Any thread, one context at a time; the context's owner frees the chapters
// with the context.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

// Appends a chapter [start, end) in `time_base` with `title` (none when
// null; other metadata from `metadata` when given). False when out of memory.
bool engine_add_chapter(AVFormatContext* ctx, int64_t id, AVRational time_base, int64_t start, int64_t end,
                        const char* title, const AVDictionary* metadata = nullptr);
