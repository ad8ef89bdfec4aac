#include "platform/app_profile.h"

#include "platform/private_profile.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

#include <filesystem>

std::string appProfilePath()
{
    return configDir() + programName() + ".ini";
}

int appProfileInt(const char* section, const char* key, int defaultValue)
{
    return GetPrivateProfileIntA(section, key, defaultValue, appProfilePath().c_str());
}

std::string appProfileString(const char* section, const char* key, const char* defaultValue)
{
    char value[4096];
    GetPrivateProfileStringA(section, key, defaultValue, value, sizeof value, appProfilePath().c_str());
    return value;
}

bool writeAppProfileInt(const char* section, const char* key, int value)
{
    return writeAppProfileString(section, key, std::to_string(value));
}

bool writeAppProfileString(const char* section, const char* key, const std::string& value)
{
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    return WritePrivateProfileStringA(section, key, value.c_str(), appProfilePath().c_str());
}
