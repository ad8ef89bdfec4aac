// The desktop program's start-up and shut-down: the application object, the
// optional style sheet "dvd.qss" from the program folder, the Tip of the Day
// before the main window (not when started with the switch Embedding or
// Automation after "-" or "/", any letter case), then the main window run
// modally for the whole time of use; closing it ends the program.
// Messages of the program's parts become message boxes from here on.
#pragma once

// Returns the process's exit code (0).
int runConverterApp(int argc, char** argv);
