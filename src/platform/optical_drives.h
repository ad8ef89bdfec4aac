// The system's optical drives (/dev/sr0, /dev/sr1, ... in number order),
// each with the mount point of its medium and the medium's label. A drive
// that is empty, or whose disc has no label, has an empty label; one that
// is not mounted has an empty mount point. Read afresh on every call.
#pragma once

#include <string>
#include <vector>

struct OpticalDrive {
    std::string device;
    std::string mountPoint;
    std::string label;
};

std::vector<OpticalDrive> listOpticalDrives();
