// Desktop services the conversion job uses: keeping the screen saver from
// starting while a job runs, powering the computer off when a finished job
// asks for it, and telling a user who looks elsewhere that a job has ended.
// Behind an interface so tests put a fake in; the real one talks to the
// session's screen-saver and notification services and the login manager
// over D-Bus and does nothing where no such service answers.
// Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual void screenSaverOff() = 0;
    virtual void screenSaverOn() = 0;
    // Asks the system to power off. Returns false when nothing accepted the request.
    virtual bool shutdownComputer() = 0;
    // A desktop notification (texts in UTF-8); a desktop without the
    // service shows nothing.
    virtual void notify(const std::string& /*summary*/, const std::string& /*body*/) {}
};

// The D-Bus implementation.
std::unique_ptr<DesktopServices> makeDesktopServices();
