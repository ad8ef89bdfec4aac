#include "profiles/settings.h"

#include "platform/private_profile.h"
#include "platform/program_dir.h"
#include "profiles/profiles.h"

#include <string>

std::string settingsPath;
std::string outputFolder;
int pspNumber = 20000;

namespace {

constexpr const char* kSection = "Settings";

} // namespace

void setSettingsPath()
{
    settingsPath = GetProgramDir() + "settings.ini";
}

void loadSettings(ProfileTable& table)
{
    int index = GetPrivateProfileIntA(kSection, "ProfileIndex", 0, settingsPath.c_str());
    if (index >= table.count)
        index = table.count - 1;
    table.currentProfile = index < 0 ? 0 : index;

    char folder[256];
    GetPrivateProfileStringA(kSection, "OutputZune", "", folder, sizeof folder, settingsPath.c_str());
    outputFolder = folder;

    pspNumber = GetPrivateProfileIntA(kSection, "PSPNumber", 20000, settingsPath.c_str());
}

void saveSettings(const ProfileTable& table)
{
    WritePrivateProfileStringA(kSection, "ProfileIndex", std::to_string(table.currentProfile).c_str(),
                               settingsPath.c_str());
    WritePrivateProfileStringA(kSection, "OutputZune", outputFolder.c_str(), settingsPath.c_str());
    WritePrivateProfileStringA(kSection, "PSPNumber", std::to_string(pspNumber).c_str(), settingsPath.c_str());
}

std::string readVersion()
{
    char version[100];
    GetPrivateProfileStringA("Version", "Velmora", "1.0.0", version, sizeof version, settingsPath.c_str());
    return version;
}
