// Where the program's files live. Nothing else composes these paths.
//
// Two layouts, decided once at start-up (decideFileLayout(), the first thing
// both programs do):
//   portable   the program folder is writable and holds its own
//              profiles.xml (the build's bin folder, a copied folder):
//              every file lives there, beside the executable.
//   installed  anything else (a package, `cmake --install`): the shipped
//              files are read from <prefix>/share/velmora (or from the program
//              folder itself when it holds profiles.xml but cannot be
//              written), each user's state lives in configDir()
//              ($XDG_CONFIG_HOME/velmora), and per-run files in
//              $XDG_RUNTIME_DIR/velmora, else in a private 0700 folder of
//              the user's under the temporary folder.
// Until decideFileLayout() runs, the portable layout of GetProgramDir()
// holds, so code that never starts as a program keeps its files beside the
// executable.
//
// | file                                  | portable       | installed          |
// | shipped profiles.xml, tips.txt,       | program folder | share/velmora      |
// |   help.html, dvd.qss                  |                |                    |
// | settings.ini, the user's profiles.xml | program folder | configDir()        |
// | input.avs and other per-run files     | program folder | the run folder     |
//
// The user's profiles.xml is made from the shipped one at its first save and
// read in preference to it. Any thread once the layout is decided.
#pragma once

#include <string>
#include <string_view>

enum class FileLayout { Portable, Installed };

struct FilePlaces {
    FileLayout layout = FileLayout::Portable;
    std::string dataDir;  // the shipped files, read only; ends in "/"
    std::string stateDir; // the user's files; ends in "/"
    std::string runDir;   // per-run files, made when first asked for; ends in "/"
};

// The layout of a program whose executable lies in `programDir` (ending in
// "/"), from what the file system holds there and the environment.
FilePlaces filePlacesFor(const std::string& programDir);

// Decides the layout for this process from GetProgramDir().
void decideFileLayout();
// Puts these places in force instead (tests); the run folder is made when first asked for.
void useFilePlaces(const FilePlaces& places);
const FilePlaces& filePlaces();

// A file the program ships: tips.txt, help.html, dvd.qss, the shipped profiles.xml.
std::string shippedFile(std::string_view name);
// A file of the user's: settings.ini, the user's profiles.xml.
std::string userFile(std::string_view name);
// The profiles to read: the user's profiles.xml when it exists, else the shipped one.
std::string profilesFile();
// A per-run file such as input.avs. Makes the run folder (mode 0700) when
// it is missing; a folder another user could change is never used.
std::string runFile(std::string_view name);

// Before a save into `path`: when it is one of the user's files, makes the
// user's folder and, when the file is missing, starts it as a copy of the
// shipped file of that name (when there is one). Anything else is left
// alone. False when the folder or the copy cannot be made.
bool prepareUserFile(const std::string& path);
