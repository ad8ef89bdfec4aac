// Runs the authoring programs (spumux, dvdauthor) with an argument vector,
// never through a shell.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] found on PATH, with standard input and output from and to the
// given files when not empty, and standard error into `logPath`. Returns an
// empty text, or what failed.
std::string runProgram(const std::vector<std::string>& argv, const std::string& inPath, const std::string& outPath,
                       const std::string& logPath);
