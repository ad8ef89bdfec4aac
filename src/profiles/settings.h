// The settings file "settings.ini" (the program folder's, or the user's of
// an installed program: platform/file_places.h): the current
// profile, the output folder, PSPNumber and Threads in section Settings, read once
// when the main window opens and written once when it closes; the version
// text in section Version. A missing file reads as the defaults; a file that
// cannot be written is not reported (the next run starts with the old values).
// User-interface thread only.
#pragma once

#include <optional>
#include <string>

struct ProfileTable;

inline constexpr size_t kMaxOutputFolder = 259;

// What settings.ini holds besides the current profile; the program's session
// owns the one instance.
struct ProgramSettings {
    // Empty until setSettingsPath() fills it with the user's settings.ini
    // (platform/file_places.h says where that lives).
    std::string path;
    // The output folder: at most 259 characters. Changed by Browse and by Start.
    std::string outputFolder;
    // Kept only to be written back as read.
    int pspNumber = 20000;
    // Threads: the engine's thread count; 0 (or absent) picks it from the
    // machine, 1 is the single loop. Written back only when the file has it.
    std::optional<int> threads;
};

void setSettingsPath(ProgramSettings& settings);

// Reads ProfileIndex into table.currentProfile (call after loadProfiles; a
// value not below table.count becomes the last profile, a negative one 0),
// then OutputZune into outputFolder, PSPNumber into pspNumber and Threads
// into threads.
void loadSettings(ProgramSettings& settings, ProfileTable& table);

// Writes ProfileIndex, OutputZune, PSPNumber and Threads, in that order.
void saveSettings(const ProgramSettings& settings, const ProfileTable& table);

// The version shown by the About dialog: Version/Velmora, "1.0.0" when absent.
std::string readVersion(const ProgramSettings& settings);
