// Chapter lists of format contexts: libavformat keeps its own chapter
// builder private, so inputs (the DVD input) and outputs add theirs here.
// Any thread, one context at a time; the context's owner frees the chapters
// with the context.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// Appends a chapter [start, end) in `time_base` with `title` (none when
// null; other metadata from `metadata` when given). False when out of memory.
bool engine_add_chapter(AVFormatContext* ctx, int64_t id, AVRational time_base, int64_t start, int64_t end,
                        const char* title, const AVDictionary* metadata = nullptr);

// An output's chapters wait for its trailer. The mp4 muxer makes its
// chapter track from the chapters it finds as the header is written and
// keeps that track however the list changes later; a run that ends early
// (a stop, -fs, -t, an input that ends short) would leave a chapter track
// that outlasts the pictures, so that players take the file for longer than
// it is (and skip its pictures when the chapters last five times longer).
// The list is taken off the context before the header and given back at
// the trailer, once the file's end is known.
void engine_hold_chapters(AVFormatContext* ctx, std::vector<AVChapter*>& held);
// Gives `ctx` the held chapters that start before `end` (in `time_base`,
// where the file's pictures end), the last one ending there; fewer than two
// are no list to navigate, and none is given then. Frees what it does not
// give.
void engine_give_chapters(AVFormatContext* ctx, std::vector<AVChapter*>& held, int64_t end, AVRational time_base);
// Frees chapters held for a trailer that was never written.
void engine_free_chapters(std::vector<AVChapter*>& held);
