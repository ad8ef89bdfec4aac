// The medium that holds a path: its root (the mount point of the file
// system the path lies on) and its label (the file-system label of the
// mounted device, empty when it has none or the system does not say);
// and the same two for a device named by its path.
#pragma once

#include <string>

// The mount point of the file system holding `path`, without a trailing
// "/" except for "/" itself. Empty when `path` does not exist.
std::string mediumRoot(const std::string& path);

// The label of the device mounted at mediumRoot(path); empty when none.
std::string mediumLabel(const std::string& path);

// The label the system knows for a device's medium (udev's by-label names,
// present also while it is not mounted); empty when none.
std::string deviceLabel(const std::string& device);
// Where the device is mounted (its first mount); empty when it is not.
std::string deviceMountPoint(const std::string& device);
