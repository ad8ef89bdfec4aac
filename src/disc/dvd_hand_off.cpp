#include "disc/dvd_hand_off.h"

#include "platform/file_places.h"
#include "platform/registry.h"
#include "platform/regular_file.h"
#include "platform/text.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <unistd.h>

const char* const DvdFrameRates[5] = {"23.976", "24.0", "25.0", "29.97", "30.0"};

namespace {

constexpr const char* kPlaceholderStem = "input";
constexpr const char* kPlaceholderExtension = ".avs";
constexpr const char* kPlaceholderLine = "welcome";

// "%.7f" in every locale: the DVD input reads a point.
std::string fixedSeven(double value)
{
    char text[64];
    auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 7);
    return std::string(text, result.ptr);
}

template <typename Number>
bool parseWhole(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

class Values {
public:
    Values(const RegistryKey& key, std::string& reason) : key_(key), reason_(reason) {}

    template <typename Number>
    void read(const char* name, Number& value)
    {
        std::optional<std::string> text = key_.subkeyDefault(name);
        if (!ok())
            return;
        if (!text)
            reason_ = std::string("no ") + name;
        else if (!parseWhole(*text, value) || !std::isfinite(static_cast<double>(value)))
            reason_ = std::string(name) + " is not a number: \"" + *text + "\"";
    }
    bool ok() const { return reason_.empty(); }

private:
    const RegistryKey& key_;
    std::string& reason_;
};

bool validLane(int lane)
{
    return lane >= 0 && lane < kDvdHandOffLanes;
}

std::string laneKey(int lane)
{
    return lane == 0 ? std::string(kDvdParamKey) : std::string(kDvdParamKey) + "\\" + std::to_string(lane);
}

std::string placeholderName(int lane)
{
    return kPlaceholderStem + (lane == 0 ? std::string() : "-" + std::to_string(lane)) + kPlaceholderExtension;
}

// The lane whose placeholder is named `name` (any case), or -1.
int laneOfName(const char* name)
{
    for (int lane = 0; lane < kDvdHandOffLanes; ++lane)
        if (equalsNoCase(name, placeholderName(lane).c_str()))
            return lane;
    return -1;
}

// The file lock is this process's while any lane holds it; `lockTaking`
// lets one thread at a time wait for other processes, without holding up
// the lanes that release meanwhile.
std::mutex lockTaking;
std::mutex lockState;
int lockFd = -1;
bool unlocked = false; // no lock file to take: the lanes go on without
std::bitset<kDvdHandOffLanes> holdingLanes;

// One write of the store at a time: each rewrites the whole store.
std::mutex storeWriting;
std::array<std::string, kDvdHandOffLanes> lastRunIds; // of the description this process wrote last per lane

std::string newRunId()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char id[64];
    std::snprintf(id, sizeof id, "%d-%u-%08x%08x", static_cast<int>(getpid()), ++counter, random(), random());
    return id;
}

// The store holds one line per value and trims blanks at a value's ends:
// line breaks and other control bytes, "%", and blanks at either end are
// written as %XX, so that any path comes back byte for byte. A path
// without them is written as it is.
std::string storedPath(const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == path.size());
        if (c < 0x20 || c == 0x7F || c == '%' || edgeBlank) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string pathFromStore(const std::string& stored)
{
    std::string out;
    for (size_t i = 0; i < stored.size(); ++i) {
        int high = i + 2 < stored.size() && stored[i] == '%' ? hexDigit(stored[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(stored[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}

bool holdsPlaceholder(const std::string& path)
{
    FILE* f = openRegularFileStream(path);
    if (!f)
        return false;
    char text[16] = {};
    size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    return std::string(text, n) == std::string(kPlaceholderLine) + "\n";
}

} // namespace

int dvdFrameRatePosition(const char* framerate)
{
    for (int i = 0; i < static_cast<int>(std::size(DvdFrameRates)); ++i)
        if (framerate && equalsNoCase(framerate, DvdFrameRates[i]))
            return i;
    return 0;
}

bool WriteDvdParams(const std::string& path, int titleSet, int pgc, int subtitle, int audio, double start, double end,
                    int frameRatePosition, int lane)
{
    if (!validLane(lane))
        return false;
    std::string runId = newRunId();
    std::lock_guard writing(storeWriting);
    lastRunIds[static_cast<size_t>(lane)] = runId; // whatever happens below, an older description is stale now
    std::optional<RegistryKey> key = RegistryKey::create(laneKey(lane));
    if (!key)
        return false;
    key->setSubkeyDefault("path", storedPath(path));
    key->setSubkeyDefault("ifo", std::to_string(titleSet));
    key->setSubkeyDefault("pgc", std::to_string(pgc));
    key->setSubkeyDefault("subtitle", std::to_string(subtitle));
    key->setSubkeyDefault("audio", std::to_string(audio));
    key->setSubkeyDefault("start", fixedSeven(start));
    key->setSubkeyDefault("end", fixedSeven(end));
    key->setSubkeyDefault("framerate", std::to_string(frameRatePosition));
    key->setSubkeyDefault("audioripflag", "0");
    key->setSubkeyDefault("runid", runId);
    return key->close();
}

std::optional<DvdDescription> readDvdDescription(std::string& reason, int lane)
{
    reason.clear();
    std::optional<RegistryKey> key = validLane(lane) ? RegistryKey::open(laneKey(lane)) : std::nullopt;
    if (!key) {
        reason = "no DVD description";
        return std::nullopt;
    }
    {
        std::lock_guard writing(storeWriting);
        const std::string& lastRunId = lastRunIds[static_cast<size_t>(lane)];
        if (lastRunId.empty() || key->subkeyDefault("runid") != lastRunId) {
            reason = "the DVD description is not this run's";
            return std::nullopt;
        }
    }
    DvdDescription d;
    d.path = pathFromStore(key->subkeyDefault("path").value_or(""));
    if (d.path.empty())
        reason = "no DVD path";
    Values values(*key, reason);
    values.read("ifo", d.titleSet);
    values.read("pgc", d.pgc);
    values.read("subtitle", d.subtitle);
    values.read("audio", d.audio);
    values.read("start", d.start);
    values.read("end", d.end);
    values.read("framerate", d.frameRate);
    values.read("audioripflag", d.audioRip);
    if (values.ok() && !(d.start >= 0 && d.end > d.start))
        reason = "the range ends before it starts";
    if (!values.ok())
        return std::nullopt;
    return d;
}

std::string inputPlaceholderPath(int lane)
{
    return runFile(placeholderName(lane));
}

void removeInputPlaceholder(int lane)
{
    if (lane <= 0 || !validLane(lane))
        return;
    DvdHandOffLock hold(lane);
    std::remove(inputPlaceholderPath(lane).c_str());
}

bool WriteInputPlaceholder(const std::string& path)
{
    if (holdsPlaceholder(path))
        return true;
    std::string temp = path + "." + newRunId();
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string line = std::string(kPlaceholderLine) + "\n";
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    written = close(fd) == 0 && written;
    if (written && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}

int placeholderLane(const char* filename)
{
    const char* slash = std::strrchr(filename, '/');
    int lane = laneOfName(slash ? slash + 1 : filename);
    if (lane < 0)
        return -1;
    char line[16] = {};
    FILE* f = openRegularFileStream(filename);
    if (!f)
        return -1;
    bool ours = std::fgets(line, sizeof line, f) && (std::strcmp(line, "welcome\n") == 0 ||
                                                     std::strcmp(line, "welcome\r\n") == 0 ||
                                                     std::strcmp(line, kPlaceholderLine) == 0);
    std::fclose(f);
    return ours ? lane : -1;
}

bool isInputPlaceholder(const char* filename)
{
    return placeholderLane(filename) >= 0;
}

namespace {

// The file lock, or -1 when there is none to take.
int takeFileLock()
{
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    int fd = open((configDir() + "dvdparam.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool holdsLock()
{
    return lockFd >= 0 || unlocked;
}

} // namespace

void acquireDvdHandOff(int lane)
{
    if (!validLane(lane))
        return;
    std::lock_guard taking(lockTaking);
    {
        std::lock_guard state(lockState);
        if (holdsLock()) {
            holdingLanes.set(static_cast<size_t>(lane));
            return;
        }
    }
    int fd = takeFileLock();
    std::lock_guard state(lockState);
    lockFd = fd;
    unlocked = fd < 0;
    holdingLanes.set(static_cast<size_t>(lane));
}

void releaseDvdHandOff(int lane)
{
    std::lock_guard state(lockState);
    if (!validLane(lane) || !holdingLanes.test(static_cast<size_t>(lane)))
        return;
    holdingLanes.reset(static_cast<size_t>(lane));
    if (holdingLanes.any())
        return;
    if (lockFd >= 0) {
        flock(lockFd, LOCK_UN);
        close(lockFd);
    }
    lockFd = -1;
    unlocked = false;
}
