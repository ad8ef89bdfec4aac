#include "platform/volume.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Mount {
    std::string point;
    std::string source;
};

// mountinfo escapes blanks and backslashes as \ooo; udev's by-label names use \xNN.
bool isDigits(const std::string& text, size_t from, size_t count, int base)
{
    if (from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i) {
        char c = text[i];
        bool ok = base == 8 ? (c >= '0' && c <= '7') : std::isxdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok)
            return false;
    }
    return true;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x' && isDigits(text, i + 2, 2, 16)) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && isDigits(text, i + 1, 3, 8)) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Mount> readMounts()
{
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;)
            parts.push_back(f);
        size_t dash = 0;
        while (dash < parts.size() && parts[dash] != "-")
            ++dash;
        if (parts.size() < 5 || dash + 2 >= parts.size())
            continue;
        mounts.push_back({unescape(parts[4]), unescape(parts[dash + 2])});
    }
    return mounts;
}

bool isWithin(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The mount holding `path` (the last of the longest matches: later mounts hide earlier ones).
const Mount* holdingMount(const std::vector<Mount>& mounts, const std::string& path)
{
    // A device or image comes named like a folder, with a trailing "/",
    // which a file's path may not carry.
    std::string named = path;
    while (named.size() > 1 && named.back() == '/')
        named.pop_back();
    std::error_code ec;
    std::string canonical = fs::canonical(named, ec).string();
    if (ec)
        return nullptr;
    const Mount* best = nullptr;
    for (const Mount& m : mounts)
        if (isWithin(canonical, m.point) && (!best || m.point.size() >= best->point.size()))
            best = &m;
    return best;
}

} // namespace

std::string mediumRoot(const std::string& path)
{
    std::vector<Mount> mounts = readMounts();
    const Mount* m = holdingMount(mounts, path);
    return m ? m->point : std::string();
}

std::string mediumLabel(const std::string& path)
{
    std::vector<Mount> mounts = readMounts();
    const Mount* m = holdingMount(mounts, path);
    if (!m || m->source.empty() || m->source[0] != '/')
        return {};
    return deviceLabel(m->source);
}

std::string deviceLabel(const std::string& device)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(device, ec);
    if (ec)
        return {};
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-label", ec)) {
        std::error_code e2;
        if (fs::canonical(entry.path(), e2) == canonical && !e2)
            return unescape(entry.path().filename().string());
    }
    return {};
}

std::string deviceMountPoint(const std::string& device)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(device, ec);
    if (ec)
        return {};
    for (const Mount& m : readMounts()) {
        std::error_code e2;
        if (!m.source.empty() && m.source[0] == '/' && fs::canonical(m.source, e2) == canonical && !e2)
            return m.point;
    }
    return {};
}
