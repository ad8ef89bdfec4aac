// Runs the engine in-process for a test: ffmpeg_run over an argument
// vector (token 0 "velmora" is added) with the hooks given, its messages on
// standard error captured and EngineAbort caught. Shared by the engine test
// programs like media_fixture.h.
#pragma once

#include "engine/ffmpeg.h"

#include <string>
#include <vector>

struct RunContext;

struct EngineRun {
    int result = 0;
    bool aborted = false; // EngineAbort left ffmpeg_main
    std::string errors;   // everything written to fd 2
};

EngineRun runEngine(const std::vector<std::string>& args, const EngineRunHooks& hooks = {});

// Only the parser, on a fresh run context that stays for inspection
// (parsedRun) until the next parseOnly or freshRun releases it.
EngineRun parseOnly(const std::vector<std::string>& args);
RunContext& parsedRun();
// Releases the kept run context and keeps a fresh one in its place.
RunContext& freshRun();

// Standard input from `text` until the object goes (for the overwrite prompt).
class StdinFrom {
public:
    explicit StdinFrom(const std::string& text);
    ~StdinFrom();
    StdinFrom(const StdinFrom&) = delete;
    StdinFrom& operator=(const StdinFrom&) = delete;

private:
    int saved_ = -1;
};
