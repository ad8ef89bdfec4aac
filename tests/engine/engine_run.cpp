/*
 * Turns a test's strings into a C argument vector, calls a given body on it and gathers the return
 * value, an abort and the standard error text in an EngineRun. Full runs and parse-only runs share
 * this path and differ in the body alone. Parsing leaves its context in a file-wide pointer for
 * inspection until the next one replaces it. Standard input can be swapped for a temporary file by
 * an object that restores it when destroyed.
 */
#include "engine_run.h"

#include "engine/options.h"
#include "engine/run_context.h"
#include "test_support.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Null until the first freshRun. References handed out by parsedRun end when this is replaced.
std::unique_ptr<RunContext> g_parsed;

template <typename Body>
EngineRun capture(const std::vector<std::string>& args, Body body)
{
    std::vector<std::string> tokens = {"velmora"};
    tokens.insert(tokens.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : tokens)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    EngineRun run;
    testsupport::StderrCapture capture;
    try {
        run.result = body(int(tokens.size()), argv.data());
    } catch (const EngineAbort&) {
        // result keeps its 0 here, so an abort shows only in this flag.
        run.aborted = true;
    }
    std::fflush(stderr);
    run.errors = capture.text();
    return run;
}

} // namespace

EngineRun runEngine(const std::vector<std::string>& args, const EngineRunHooks& hooks)
{
    return capture(args, [&hooks](int argc, char** argv) { return ffmpeg_run(argc, argv, hooks); });
}

EngineRun parseOnly(const std::vector<std::string>& args)
{
    return capture(args, [](int argc, char** argv) {
        engine_initialise();
        RunContext& run = freshRun();
        RunThread thread(run);
        engine_parse_arguments(run, argc, argv, engine_option_table(), engine_option_count());
        return 0;
    });
}

RunContext& parsedRun()
{
    return g_parsed ? *g_parsed : freshRun();
}

RunContext& freshRun()
{
    // Destroys the old context before the new one is built; assignment alone would let both exist
    // for a moment.
    g_parsed.reset();
    g_parsed = std::make_unique<RunContext>(EngineRunHooks{});
    return *g_parsed;
}

StdinFrom::StdinFrom(const std::string& text)
{
    char path[] = "/tmp/velmora-stdin-XXXXXX";
    const int fd = mkstemp(path);
    if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
        std::perror("stdin fixture");
    // Writing left the offset at the end, where a reader would find nothing.
    lseek(fd, 0, SEEK_SET);
    // The name goes at once, but the data stays readable while a descriptor is open.
    unlink(path);
    saved_ = dup(0);
    dup2(fd, 0);
    close(fd);
}

StdinFrom::~StdinFrom()
{
    dup2(saved_, 0);
    close(saved_);
}
