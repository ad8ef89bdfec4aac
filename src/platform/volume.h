// The medium that holds a path: its root (the mount point of the file
// system the path lies on, from libmount's reading of this process's mount
// table) and its label (the file-system label libblkid reads from the
// mounted device, empty when it has none or cannot be read); and the same
// two for a device named by its path.
#pragma once

#include <string>

// The mount point of the file system holding `path`, without a trailing
// "/" except for "/" itself. Empty when `path` does not exist.
std::string mediumRoot(const std::string& path);

// The label of the device mounted at mediumRoot(path); empty when none.
std::string mediumLabel(const std::string& path);

// The file-system label of the medium in a device (or of an image file),
// mounted or not; empty when it has none or cannot be read.
std::string deviceLabel(const std::string& device);
// Where the device is mounted (its first mount); empty when it is not.
std::string deviceMountPoint(const std::string& device);
