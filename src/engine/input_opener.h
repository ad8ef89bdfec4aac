// Input openers: the host's way to serve inputs the format library does not
// know by name. Before an input reaches libavformat, the engine offers its
// file name to every registered opener in registration order; the first that
// claims it opens it and is asked to close it again. With no opener claiming,
// the file opens through libavformat as usual.
//
// Registration happens at start-up on one thread, before any engine run;
// openers are not owned (they live for the process).
#pragma once

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;

struct EngineInputOpener {
    // 0: not this opener's name. 1: claimed and opened; *ctx is an opened
    // context on which stream information can be found. Negative: claimed but
    // failed, an AVERROR code that the engine reports as for any input.
    int (*open)(const char* filename, AVFormatContext** ctx, void* user);
    // Closes a context this opener opened, with whatever it reads from; sets *ctx to null.
    void (*close)(AVFormatContext** ctx, void* user);
    void* user;
};

void engine_register_input_opener(const EngineInputOpener* opener);
void engine_unregister_input_opener(const EngineInputOpener* opener);

// Opens `filename` through the openers or libavformat (with `format` and
// `options` as avformat_open_input takes them). On success *owner is the
// opener that claimed it, or null for libavformat. Returns 0 or an AVERROR.
int engine_open_input_context(const char* filename, const AVInputFormat* format, AVDictionary** options,
                              AVFormatContext** ctx, const EngineInputOpener** owner);
// Closes a context opened by engine_open_input_context.
void engine_close_input_context(AVFormatContext** ctx, const EngineInputOpener* owner);
