// What the end-to-end tests put in the place of a front end around the
// session: no track lists, recorded notices, no desktop services.
// Header-only.
#pragma once

#include "platform/desktop.h"
#include "platform/notice.h"
#include "session/track_lists.h"

#include <string>
#include <vector>

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

struct RecordedNotices : NoticeSink {
    std::vector<std::string> shown;
    void show(const std::string& text, NoticeIcon) override { shown.push_back(text); }
};

struct NoDesktop : DesktopServices {
    void screenSaverOff() override {}
    void screenSaverOn() override {}
    bool shutdownComputer() override { return false; }
};
