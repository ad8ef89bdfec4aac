// Output setup: engine_add_output builds an output for a bare argument of
// the command line from g_engine_options (format, streams with their
// encoder contexts, header texts, muxing parameters) and opens its file.
// The stream builders also run alone for -newvideo/-newaudio/-newsubtitle.
//
// Engine thread only. Failures before the output joins the output list
// print a message and leave it out; later ones (the file exists and may not
// be replaced, it cannot be opened, ...) print and throw EngineAbort.
// Encoders are allocated and configured here, opened by the loop.
#pragma once

#include "engine/engine_state.h"

#include <string>

void engine_add_output(const char* filename);
void engine_add_video_stream(EngineOutput& out);
void engine_add_audio_stream(EngineOutput& out);
void engine_add_subtitle_stream(EngineOutput& out);

// Opens the output's file (the existing-file rule, then the byte stream).
// Throws EngineAbort when it may not or cannot.
void engine_open_output_file(EngineOutput& out);

// Why writing to `oc`'s file failed, in the system's words, as
// ": No space left on device"; empty when its byte stream has no error (a
// muxer that refused the stream's parameters, say).
std::string engine_write_failure(const AVFormatContext* oc);

// Readies an opened output just before its header is written: its chapters
// wait for the trailer (chapters.h), and an MP3 begins with the engine's
// ID3v2.3 tag (id3v2.h). A failed write shows as the byte stream's error.
void engine_before_header(EngineOutput& out);
