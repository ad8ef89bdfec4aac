// The program's own files (profiles.xml, settings.ini, the tips, the key
// store, input.avs) opened only when their name holds a regular file. A
// plain open() of a FIFO waits for the other end forever, and a device may
// do anything: these open without blocking, look at what they opened, and
// only then read or write. Anything but a regular file (a FIFO, a socket, a
// device, a folder) counts as a missing file, so its callers answer as they
// do for one. Any thread; nothing here throws.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// A descriptor of the regular file at `path`, open for reading, in blocking
// mode once it is known to be a file; -1 when there is none (errno ENOENT
// and the like from the open, EINVAL for something that is not a file).
int openRegularFile(const std::string& path);

// The same as a stdio stream, read-only ("r" or "rb"); null when there is
// no regular file at `path`.
FILE* openRegularFileStream(const std::string& path, const char* mode = "rb");

// The whole content of the regular file at `path`; empty when there is
// none or it cannot be read to its end.
std::optional<std::string> readRegularFile(const std::string& path);

// Writes `content` as the whole of the file at `path`, created (mode 0666
// less the umask) when missing. False, with nothing changed, when the name
// holds anything but a regular file; false too when the write fails.
bool writeRegularFile(const std::string& path, const std::string& content);
