/*
 * Opens a DVD folder, image or device through libdvdread and serves its volume name, information
 * files and title sectors. Opening goes through a factory that can be replaced; the default path
 * is checked before the library touches it. A reader opens a title set's VOBs at their first use
 * and keeps them until it is destroyed, while information files are opened and closed within one
 * call. Sector numbers run across all VOB files of a title set and are turned into a file and an
 * offset only for messages.
 */
#include "disc/disc_reader.h"

#include "platform/text.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include <dvdread/dvd_reader.h>

namespace {

constexpr uint32_t kSectorBytes = 2048;
// No IFO comes near this; a larger one is damage, not tables.
constexpr ssize_t kMaxInfoSectors = 8192;

// Without a logger libdvdread prints its notices ("Encrypted DVD support
// unavailable", ...) on standard output, where `list --json` writes.
void traceLibraryLog(void*, dvd_logger_level_t level, const char* format, va_list args)
{
    // A longer message is cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    traceLine(level == DVD_LOGGER_LEVEL_ERROR ? 0 : 2, "libdvdread: %s", text);
}
const dvd_logger_cb kTraceLog = {traceLibraryLog};

bool isDiscPartName(const std::string& name)
{
    // A shorter name would make the subtraction below wrap and substr throw.
    if (name.size() < 4)
        return false;
    std::string_view ext = std::string_view(name).substr(name.size() - 4);
    return equalsNoCase(ext, ".IFO") || equalsNoCase(ext, ".BUP") || equalsNoCase(ext, ".VOB");
}

bool isReadablePart(const std::filesystem::path& p)
{
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file passes. With the error code, a
    // missing path yields another type instead of an exception.
    auto type = std::filesystem::status(p, ec).type();
    return type == std::filesystem::file_type::regular || type == std::filesystem::file_type::block;
}

// libdvdread opens what it finds and blocks for ever on a FIFO (or a
// socket, or anything else that is not a file or a disc): only folders,
// images and block devices are opened, and a folder only when every IFO,
// BUP and VOB in it (or in its VIDEO_TS) is a file or a device.
bool isOpenableDisc(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return isReadablePart(path);
    for (const fs::path& folder : {fs::path(path), fs::path(path) / "VIDEO_TS"}) {
        // A folder that cannot be listed, such as a missing VIDEO_TS, sets the error code and
        // skips the loop. It does not fail the check, so a folder holding the disc's files
        // directly still passes.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (isDiscPartName(it->path().filename().string()) && !isReadablePart(it->path())) {
                traceLine(0, "OpenDVD: %s is not a file", it->path().c_str());
                return false;
            }
    }
    return true;
}

// Owns the open VOB files of one title set, with their sizes. It cannot be copied, since two
// owners would close the same handle twice.
class TitleVobs {
public:
    TitleVobs() = default;
    TitleVobs(const TitleVobs&) = delete;
    TitleVobs& operator=(const TitleVobs&) = delete;
    ~TitleVobs()
    {
        if (file_)
            DVDCloseFile(file_);
    }

    bool open(dvd_reader_t* dvd, int titleSet)
    {
        if (opened_)
            return file_ != nullptr;
        // Marks the attempt, not its success: a title set that failed to open is not tried again
        // at each read.
        opened_ = true;
        file_ = DVDOpenFile(dvd, titleSet, DVD_READ_TITLE_VOBS);
        dvd_stat_t stat;
        // Part sizes come in bytes and are kept in sectors, 1,048,576 bytes as 512. The bound of 9
        // is the length of the library's array. If the query fails the list stays empty, and
        // places are then named as if there were a single file.
        if (file_ && DVDFileStat(dvd, titleSet, DVD_READ_TITLE_VOBS, &stat) == 0)
            for (int i = 0; i < stat.nr_parts && i < 9; ++i)
                parts_.push_back(static_cast<uint32_t>(stat.parts_size[i] / kSectorBytes));
        // DVDFileSize counts in blocks of 2048 bytes, so no conversion is needed; an error leaves
        // 0 sectors.
        ssize_t size = file_ ? DVDFileSize(file_) : -1;
        sectors_ = size > 0 ? static_cast<uint32_t>(size) : 0;
        return file_ != nullptr;
    }
    dvd_file_t* file() const { return file_; }
    uint32_t sectors() const { return sectors_; }
    const std::vector<uint32_t>& parts() const { return parts_; }

private:
    bool opened_ = false;
    dvd_file_t* file_ = nullptr;
    uint32_t sectors_ = 0;
    std::vector<uint32_t> parts_;
};

class LibdvdreadReader : public DiscReader {
public:
    explicit LibdvdreadReader(dvd_reader_t* dvd) : dvd_(dvd) {}
    ~LibdvdreadReader() override
    {
        // The files must be closed before the reader they belong to. Members are destroyed only
        // after this body, which would be after DVDClose.
        vobs_.clear();
        DVDClose(dvd_);
    }

    std::string volumeId() override
    {
        // Room for 32 characters and the terminator; zeroed, so the text is empty when neither
        // lookup succeeds.
        char id[33] = {};
        if (DVDUDFVolumeInfo(dvd_, id, sizeof id, nullptr, 0) != 0)
            DVDISOVolumeInfo(dvd_, id, sizeof id, nullptr, 0);
        std::string text = id;
        while (!text.empty() && text.back() == ' ')
            text.pop_back(); // ISO 9660 pads with blanks
        return text;
    }

    std::vector<uint8_t> infoFile(int titleSet, bool backup) override
    {
        dvd_file_t* file = DVDOpenFile(dvd_, titleSet, backup ? DVD_READ_INFO_BACKUP_FILE : DVD_READ_INFO_FILE);
        if (!file)
            return {};
        ssize_t sectors = DVDFileSize(file);
        std::vector<uint8_t> bytes;
        // The size is checked before memory is reserved for it; the limit comes to 16 MiB.
        if (sectors > 0 && sectors <= kMaxInfoSectors) {
            bytes.resize(static_cast<size_t>(sectors) * kSectorBytes);
            ssize_t read = DVDReadBytes(file, bytes.data(), bytes.size());
            // Cut to what was read, so callers see no zero filling after a short read; a failed
            // read gives an empty vector.
            bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
        }
        DVDCloseFile(file);
        return bytes;
    }

    uint32_t titleSectors(int titleSet) override
    {
        TitleVobs* v = vobs(titleSet);
        return v ? v->sectors() : 0;
    }

    int readSectors(int titleSet, uint32_t first, uint32_t count, uint8_t* out) override
    {
        TitleVobs* v = vobs(titleSet);
        if (!v || first >= v->sectors())
            return -1;
        // A request running past the end is shortened: with 1000 sectors, 16 from 990 become 10.
        // The check above keeps the subtraction from wrapping.
        uint32_t inFile = std::min(count, v->sectors() - first);
        ssize_t read = DVDReadBlocks(v->file(), static_cast<int>(first), inFile, out);
        return read < 0 ? -1 : static_cast<int>(read);
    }

    std::string placeOf(int titleSet, uint32_t sector) override
    {
        TitleVobs* v = vobs(titleSet);
        return vobPlace(titleSet, v ? v->parts() : std::vector<uint32_t>{}, sector);
    }

private:
    TitleVobs* vobs(int titleSet)
    {
        if (titleSet < 1 || titleSet > 99)
            return nullptr;
        // The entry stays in the map even when opening fails, which is how the failed attempt is
        // remembered.
        std::unique_ptr<TitleVobs>& v = vobs_[titleSet];
        if (!v)
            v = std::make_unique<TitleVobs>();
        return v->open(dvd_, titleSet) ? v.get() : nullptr;
    }

    dvd_reader_t* dvd_;
    std::map<int, std::unique_ptr<TitleVobs>> vobs_;
};

std::mutex factoryMutex;
DiscReaderFactory installedFactory;

} // namespace

std::unique_ptr<DiscReader> openLibdvdreadReader(const std::string& path)
{
    std::string name = path;
    // The size test keeps the root folder "/" from becoming an empty name.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (!isOpenableDisc(name))
        return nullptr;
    dvd_reader_t* dvd = DVDOpen2(nullptr, &kTraceLog, name.c_str());
    if (!dvd)
        return nullptr;
    return std::make_unique<LibdvdreadReader>(dvd);
}

std::unique_ptr<DiscReader> openDiscReader(const std::string& path)
{
    DiscReaderFactory factory;
    {
        std::lock_guard guard(factoryMutex);
        // Copied under the lock and called outside it, so a slow disc does not block other openers
        // and a factory may itself install another one.
        factory = installedFactory;
    }
    return factory ? factory(path) : openLibdvdreadReader(path);
}

void setDiscReaderFactory(DiscReaderFactory factory)
{
    std::lock_guard guard(factoryMutex);
    installedFactory = std::move(factory);
}

std::string vobPlace(int titleSet, const std::vector<uint32_t>& partSectors, uint32_t sector)
{
    // With parts of 500 and 300 sectors, sector 620 becomes 620 - 500 = 120 in the second file.
    // The last part is never subtracted, so a sector beyond the end is still named in the last
    // file.
    size_t part = 0;
    while (part + 1 < partSectors.size() && sector >= partSectors[part])
        sector -= partSectors[part++];
    char text[64];
    std::snprintf(text, sizeof text, "VTS_%02d_%zu.VOB, sector %u", titleSet, part + 1, sector);
    return text;
}
