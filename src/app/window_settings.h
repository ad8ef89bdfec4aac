// The main window's own keys in settings.ini, section "Window": where the
// window lies and how large it is ("Geometry" = left,top,width,height of
// its normal state; "Maximized" = 1 or 0), the title list's column widths
// ("Columns" = the three widths, the last without its growth) and the last
// opened disc ("LastDisc"), where Open Folder starts. Read when the window
// opens; on close a key is written only when its value differs from the one
// the window opened with, so a window nobody moved writes nothing.
// User-interface thread only.
#pragma once

#include <QRect>

#include <optional>
#include <string>
#include <vector>

struct WindowSettings {
    std::optional<QRect> geometry;
    bool maximized = false;
    std::vector<int> columns; // empty: the list's own
    std::string lastDisc;
};

WindowSettings readWindowSettings(const std::string& settingsPath);
// Writes each key of `now` that differs from `opened`.
void writeWindowSettings(const std::string& settingsPath, const WindowSettings& opened, const WindowSettings& now);

// Where a folder chooser for the next disc starts: the folder that holds the
// last disc (the folder above its VIDEO_TS folder), when it still exists;
// else empty.
std::string nextDiscStartFolder(const std::string& lastDisc);
