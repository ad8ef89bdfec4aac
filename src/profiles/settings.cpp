/*
 * Carries the program's settings between settings.ini and two objects, ProgramSettings and the
 * profile table's current position. setSettingsPath() has to run first, because the other three
 * functions take the file from settings.path. The profiles must be in the table before
 * loadSettings(), which fits the stored position to their count.
 */
#include "profiles/settings.h"

#include "platform/private_profile.h"
#include "platform/file_places.h"
#include "profiles/profiles.h"

#include <string>

namespace {

constexpr const char* kSection = "Settings";

} // namespace

void setSettingsPath(ProgramSettings& settings)
{
    settings.path = userFile("settings.ini");
}

void loadSettings(ProgramSettings& settings, ProfileTable& table)
{
    const char* settingsPath = settings.path.c_str();
    int index = GetPrivateProfileIntA(kSection, "ProfileIndex", 0, settingsPath);
    // The order of the two limits matters for an empty table: with count 0 a stored 0 first
    // becomes -1, and the next line brings it back to 0. With count 5, a stored 9 becomes 4.
    if (index >= table.count)
        index = table.count - 1;
    table.currentProfile = index < 0 ? 0 : index;

    char folder[256];
    GetPrivateProfileStringA(kSection, "OutputZune", "", folder, sizeof folder, settingsPath);
    settings.outputFolder = folder;

    settings.pspNumber = GetPrivateProfileIntA(kSection, "PSPNumber", 20000, settingsPath);
    // A default no real thread count uses, so a missing key can be told from a stored 0 and leaves
    // `threads` without a value.
    constexpr int kAbsent = -1000000;
    int threads = GetPrivateProfileIntA(kSection, "Threads", kAbsent, settingsPath);
    settings.threads = threads == kAbsent ? std::nullopt : std::optional<int>(threads);
}

void saveSettings(const ProgramSettings& settings, const ProfileTable& table)
{
    const char* settingsPath = settings.path.c_str();
    prepareUserFile(settings.path);
    WritePrivateProfileStringA(kSection, "ProfileIndex", std::to_string(table.currentProfile).c_str(),
                               settingsPath);
    WritePrivateProfileStringA(kSection, "OutputZune", settings.outputFolder.c_str(), settingsPath);
    WritePrivateProfileStringA(kSection, "PSPNumber", std::to_string(settings.pspNumber).c_str(), settingsPath);
    if (settings.threads)
        WritePrivateProfileStringA(kSection, "Threads", std::to_string(*settings.threads).c_str(), settingsPath);
}

std::string readVersion(const ProgramSettings& settings)
{
    char version[100];
    GetPrivateProfileStringA("Version", "Velmora", "1.0.0", version, sizeof version, settings.path.c_str());
    return version;
}
