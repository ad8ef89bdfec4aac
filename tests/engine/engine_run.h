// Runs the engine in-process for a test: ffmpeg_main over an argument
// vector (token 0 "velmora" is added), with standard error captured and
// EngineAbort caught. Shared by the engine test programs like media_fixture.h.
#pragma once

#include <string>
#include <vector>

struct EngineRun {
    int result = 0;
    bool aborted = false; // EngineAbort left ffmpeg_main
    std::string errors;   // everything written to fd 2
};

EngineRun runEngine(const std::vector<std::string>& args);

// Only engine_reset and the parser, leaving the run state for inspection
// (the next engine_reset or runEngine releases it).
EngineRun parseOnly(const std::vector<std::string>& args);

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
