// Desktop services the conversion job uses: keeping the screen saver from
// starting while a job runs, and powering the computer off when a finished
// job asks for it. Behind an interface so tests put a fake in; the real one
// talks to the session's screen-saver service and the login manager over
// D-Bus and does nothing where no such service answers.
// Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual void screenSaverOff() = 0;
    virtual void screenSaverOn() = 0;
    // Asks the system to power off. Returns false when nothing accepted the request.
    virtual bool shutdownComputer() = 0;
};

// The D-Bus implementation.
std::unique_ptr<DesktopServices> makeDesktopServices();
