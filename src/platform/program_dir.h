// GetProgramDir(): the folder that holds the running executable, always
// ending in "/". The program's data files (profiles.xml, settings.ini,
// tips.txt, help.html, input.avs) are named by appending their bare name.
#pragma once

#include <string>

std::string GetProgramDir();

// The running executable's file name without its folder ("velmora").
std::string programName();
