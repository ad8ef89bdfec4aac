// ConverterApp: the desktop program's application object. Start-up: the
// optional style sheet "dvd.qss" from the shipped files, the Tip of the Day
// (not when started with the switch Embedding or Automation after "-" or
// "/", any letter case), then the main window, run modally for the whole
// time of use; closing it ends the program. A disc named on the command
// line (a VIDEO_TS folder, a folder holding one, an image or a device, as
// a file manager hands it over) is opened once the window is up.
// SIGTERM, SIGINT and SIGHUP close the window as its close request does
// (the settings are saved) while no other window is open; with a dialog or
// a conversion open they end the program at once, as before.
// From construction to destruction the program's messages are message boxes.
// One instance per process, on the main thread.
#pragma once

#include "app/message_box.h"

#include <QApplication>
#include <QStringList>

#include <optional>
#include <string>

class ConverterApp {
public:
    ConverterApp(int& argc, char** argv);
    ~ConverterApp();
    ConverterApp(const ConverterApp&) = delete;
    ConverterApp& operator=(const ConverterApp&) = delete;

    // Runs until the main window has closed; returns the exit code (0).
    int run();

private:
    QApplication app_;
    MessageBoxNotices notices_;
};

// --help and --version are answered on standard output before any window
// (or display) is needed: the exit code then, else empty.
std::optional<int> answerInformationSwitch(int argc, char** argv);

// The disc the command line names: its first argument that is not a
// switch, made absolute; empty when there is none.
std::string discArgument(const QStringList& arguments);
