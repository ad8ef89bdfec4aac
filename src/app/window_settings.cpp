/*
 * Converts the window's state to and from text values in one section of an ini file, and derives a
 * start folder from the last disc's path. Reading turns malformed values into unset ones. Writing
 * formats the opened and the current state alike and compares the texts, so both sides must go
 * through the same helpers.
 */
#include "app/window_settings.h"

#include "platform/private_profile.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace {

constexpr const char* kSection = "Window";

// A missing key reads as empty text; the buffer holds at most 1023 characters of a value.
std::string readText(const std::string& path, const char* key)
{
    char value[1024];
    GetPrivateProfileStringA(kSection, key, "", value, sizeof value, path.c_str());
    return value;
}

// "a,b,c" as numbers; empty unless every part is one.
std::vector<int> numbers(const std::string& text)
{
    std::vector<int> values;
    // Blank parts are skipped and spaces trimmed: "10,,20" gives 10 and 20, while "10,x" gives an
    // empty list.
    for (const QString& part : QString::fromStdString(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        values.push_back(part.trimmed().toInt(&ok));
        if (!ok)
            return {};
    }
    return values;
}

std::string joined(const std::vector<int>& values)
{
    std::string text;
    for (int v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

std::vector<int> geometryNumbers(const std::optional<QRect>& r)
{
    if (!r)
        return {};
    return {r->x(), r->y(), r->width(), r->height()};
}

void writeIfChanged(const std::string& path, const char* key, const std::string& opened, const std::string& now)
{
    if (now != opened)
        WritePrivateProfileStringA(kSection, key, now.c_str(), path.c_str());
}

} // namespace

WindowSettings readWindowSettings(const std::string& settingsPath)
{
    WindowSettings s;
    std::vector<int> g = numbers(readText(settingsPath, "Geometry"));
    // Left and top may be negative, but "0,0,0,600" has no width and leaves the geometry unset.
    if (g.size() == 4 && g[2] > 0 && g[3] > 0)
        s.geometry = QRect(g[0], g[1], g[2], g[3]);
    s.maximized = GetPrivateProfileIntA(kSection, "Maximized", 0, settingsPath.c_str()) != 0;
    s.columns = numbers(readText(settingsPath, "Columns"));
    s.lastDisc = readText(settingsPath, "LastDisc");
    return s;
}

void writeWindowSettings(const std::string& settingsPath, const WindowSettings& opened, const WindowSettings& now)
{
    writeIfChanged(settingsPath, "Geometry", joined(geometryNumbers(opened.geometry)), joined(geometryNumbers(now.geometry)));
    writeIfChanged(settingsPath, "Maximized", opened.maximized ? "1" : "0", now.maximized ? "1" : "0");
    writeIfChanged(settingsPath, "Columns", joined(opened.columns), joined(now.columns));
    writeIfChanged(settingsPath, "LastDisc", opened.lastDisc, now.lastDisc);
}

std::string nextDiscStartFolder(const std::string& lastDisc)
{
    namespace fs = std::filesystem;
    fs::path disc = lastDisc;
    // A trailing slash makes the filename empty. The has_relative_path() test ends the loop at
    // "/", whose parent is itself.
    while (disc.has_relative_path() && disc.filename().empty())
        disc = disc.parent_path();
    if (QString::fromStdString(disc.filename().string()).compare(QLatin1String("VIDEO_TS"), Qt::CaseInsensitive) == 0)
        disc = disc.parent_path();
    // "/media/Film/VIDEO_TS/" has become "/media/Film" here, so the chooser starts in "/media".
    fs::path start = disc.parent_path();
    std::error_code error;
    // The error_code overload returns false for an unreadable path instead of throwing.
    return !lastDisc.empty() && fs::is_directory(start, error) ? start.string() : std::string();
}
