// GetProgramDir(): the folder that holds the running executable, always
// ending in "/". Where the program's own files live, beside it or not, is
// file_places.h's to say.
#pragma once

#include <string>

std::string GetProgramDir();

// The running executable's file name without its folder ("velmora").
std::string programName();
