// The last word before the computer is powered off after a finished job:
// "The computer will shut down in 60 seconds.", counting down each second,
// with Shut Down Now and Cancel. The countdown's end counts as Shut Down Now;
// Cancel, Escape and the close button as Cancel.
//
// ShutdownAskingDesktop puts the dialog in front of a desktop's power-off:
// the main window hands it to the Start command in place of the desktop, so
// nothing powers the machine off without the user's last chance to say no.
// User-interface thread only.
#pragma once

#include "platform/desktop.h"

#include <QDialog>
#include <QTimer>

class QLabel;

class ShutdownDialog : public QDialog {
public:
    static constexpr int kSeconds = 60;

    // Controls: "message", "shutDownNow", "cancel".
    explicit ShutdownDialog(QWidget* parent = nullptr, int seconds = kSeconds);

    // "The computer will shut down in N seconds." ("1 second" at the end).
    static QString message(int secondsLeft);

private:
    void tick();

    QLabel* message_;
    QTimer timer_;
    int left_;
};

class ShutdownAskingDesktop : public DesktopServices {
public:
    ShutdownAskingDesktop(DesktopServices& desktop, QWidget* parent) : desktop_(desktop), parent_(parent) {}
    void screenSaverOff() override { desktop_.screenSaverOff(); }
    void screenSaverOn() override { desktop_.screenSaverOn(); }
    void notify(const std::string& summary, const std::string& body) override { desktop_.notify(summary, body); }
    // Asks with the countdown first; false when the user cancelled.
    bool shutdownComputer() override;

private:
    DesktopServices& desktop_;
    QWidget* parent_;
};
