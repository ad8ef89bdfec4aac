// Starting programs for the desktop: the fallback that opens an address with
// the desktop's opener program when the desktop services cannot. The address
// is handed over as one argument and no shell sees it, so blanks, quotes or
// ";" in an address cannot turn it into another command.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts argv[0] (searched on PATH) with the rest as its arguments and does
// not wait for it to end. Returns 0 when it started, else the errno of the
// failure (ENOENT when there is no such program).
int startProgram(const std::vector<std::string>& argv);

using ProgramStarter = std::function<int(const std::vector<std::string>& argv)>;

// The desktop's opener program.
inline constexpr const char* kDesktopOpener = "xdg-open";

// Runs kDesktopOpener with `address` as its one argument through `start`.
// Returns what `start` returns.
int openWithDesktopOpener(const std::string& address, const ProgramStarter& start = startProgram);
