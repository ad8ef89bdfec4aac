// Output setup: engine_add_output builds an output for a bare argument of
// the command line from the run's options (format, streams with their
// encoder contexts, header texts, muxing parameters) and opens its file.
// The stream builders also run alone for -newvideo/-newaudio/-newsubtitle.
//
// The run's thread only. Failures before the output joins the output list
// say so and leave it out; later ones (the file exists and may not be
// replaced, it cannot be opened, ...) say so and throw EngineAbort.
// Encoders are allocated and configured here, opened by the loop.
#pragma once

#include "engine/run_context.h"

void engine_add_output(RunContext& run, const char* filename);
void engine_add_video_stream(RunContext& run, EngineOutput& out);
void engine_add_audio_stream(RunContext& run, EngineOutput& out);
void engine_add_subtitle_stream(RunContext& run, EngineOutput& out);

// Opens the output's file (the existing-file rule, then the byte stream).
// Throws EngineAbort when it may not or cannot.
void engine_open_output_file(const RunContext& run, EngineOutput& out);

// Readies an opened output just before its header is written: its chapters
// wait for the trailer (chapters.h), and an MP3 begins with the engine's
// ID3v2.3 tag (id3v2.h). A failed write shows as the byte stream's error.
void engine_before_header(EngineOutput& out);

// What the engine does to every file of a container beyond its streams, also
// for a file joined by stream copy from the engine's own (src/stitch). Given
// an output context whose metadata holds the file's tags (`tagged`: it has
// some): the container's defaults (an MP4's index before its media data)
// and the muxer options that put the tags where players read them.
void engine_container_conventions(AVFormatContext* oc, bool tagged);
// Just before the header, once the byte stream is open: an MP3 begins with
// the engine's ID3v2.3 tag (id3v2.h).
void engine_write_leading_tag(AVFormatContext* oc);
