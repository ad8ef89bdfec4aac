// The application's own profile store, where the Tip of the Day keeps its
// place: an INI file named after the executable ("velmora.ini" for velmora)
// in the user's configuration folder (configDir(), which VELMORA_CONFIG_DIR
// moves). Read and written with the private-profile rules: sections and keys
// ignore letter case, an absent key gives the caller's default, a failed
// write returns false. User-interface thread only.
#pragma once

#include <string>

std::string appProfilePath();

int appProfileInt(const char* section, const char* key, int defaultValue);
std::string appProfileString(const char* section, const char* key, const char* defaultValue);

// Both create the configuration folder when it is missing.
bool writeAppProfileInt(const char* section, const char* key, int value);
bool writeAppProfileString(const char* section, const char* key, const std::string& value);
