// The option table and the command-line parser of the engine.
//
// engine_parse_arguments walks an argument vector once, left to right: each
// option either stores its value in the run's options or calls its handler
// (-i opens an input at once, a bare argument builds an output at once).
// An unknown option or a missing value says so and stops the parse. The
// run's thread only; the table itself is constant.
#pragma once

#include "engine/run_context.h"

#include <cstddef>
#include <string>

enum OptionKind : int {
    OPT_VALUE = 0x1,    // takes the next token as its value
    OPT_BOOL = 0x2,     // stores 1
    OPT_EXPERT = 0x4,
    OPT_STRING = 0x8,   // stores a copy of the value
    OPT_VIDEO = 0x10,
    OPT_AUDIO = 0x20,
    OPT_GRAB = 0x40,
    OPT_INT = 0x80,     // stores the value read as a decimal integer
    OPT_FLOAT = 0x100,  // stores the value read as a decimal number
    OPT_SUBTITLE = 0x200,
};

using OptionHandler = void (*)(RunContext& run, const char* value);

struct OptionEntry {
    const char* name; // without the dash
    int kind;
    OptionHandler handler = nullptr;            // for entries with no storing kind
    int EngineOptions::*int_target = nullptr;   // OPT_BOOL, OPT_INT
    float EngineOptions::*float_target = nullptr;
    std::string EngineOptions::*text_target = nullptr;
    const char* help = "";
    const char* value_name = nullptr;
};

// The options in help-listing order: the 188 of the classic table, then
// the tag options -album, -year, -genre, -track, then -nodeinterlace.
const OptionEntry* engine_option_table();
std::size_t engine_option_count();

void engine_parse_arguments(RunContext& run, int argc, char** argv, const OptionEntry* table, std::size_t count);

// Frame-size handling of -s (exposed for the aspect-fixing arithmetic).
void engine_set_frame_size(RunContext& run, const char* value);
