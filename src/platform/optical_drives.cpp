/*
 * Scans /dev for srN names, sorts them by number and looks up the mount point and label of each
 * device found.
 */
#include "platform/optical_drives.h"

#include "platform/volume.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The number of an "srN" name, or -1.
int driveNumber(const std::string& name)
{
    // At least one digit must follow "sr": "sr" gives -1, "sr0" gives 0.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0)
        return -1;
    if (!std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return -1;
    return std::stoi(name.substr(2));
}

} // namespace

std::vector<OpticalDrive> listOpticalDrives()
{
    std::vector<std::pair<int, std::string>> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        if (int n = driveNumber(name); n >= 0)
            devices.emplace_back(n, entry.path().string());
    }
    // Pairs compare by number first, so sr2 comes before sr10; sorting by name would reverse them.
    std::sort(devices.begin(), devices.end());
    std::vector<OpticalDrive> drives;
    for (const auto& [number, device] : devices)
        drives.push_back({device, deviceMountPoint(device), deviceLabel(device)});
    return drives;
}
