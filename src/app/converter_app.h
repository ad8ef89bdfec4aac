// ConverterApp: the desktop program's application object. Start-up: the
// optional style sheet "dvd.qss" from the program folder, the Tip of the Day
// (not when started with the switch Embedding or Automation after "-" or
// "/", any letter case), then the main window, run modally for the whole
// time of use; closing it ends the program. From construction to
// destruction the program's messages are message boxes.
// One instance per process, on the main thread.
#pragma once

#include "app/message_box.h"

#include <QApplication>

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
