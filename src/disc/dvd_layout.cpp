#include "disc/dvd_layout.h"

#include "platform/text.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>

#include <dvdread/ifo_read.h>

namespace {

// libdvdread writes notices (no CSS library, and so on) to standard error;
// the engine's own messages go there, so ours stay quiet.
void discardLog(void*, dvd_logger_level_t, const char*, va_list) {}
const dvd_logger_cb kQuietLog = {discardLog};

int bcd(uint8_t v)
{
    int high = v >> 4, low = v & 0x0F;
    return high > 9 || low > 9 ? 0 : high * 10 + low;
}

const char* languageName(uint16_t code)
{
    static const struct {
        const char* code;
        const char* name;
    } names[] = {
        {"en", "English"}, {"fr", "French"},    {"de", "German"},  {"es", "Spanish"}, {"it", "Italian"},
        {"ja", "Japanese"}, {"zh", "Chinese"},  {"ko", "Korean"},  {"nl", "Dutch"},   {"pt", "Portuguese"},
        {"ru", "Russian"}, {"sv", "Swedish"},   {"da", "Danish"},  {"fi", "Finnish"}, {"no", "Norwegian"},
        {"pl", "Polish"},  {"el", "Greek"},     {"he", "Hebrew"},  {"ar", "Arabic"},  {"hu", "Hungarian"},
        {"cs", "Czech"},   {"tr", "Turkish"},   {"th", "Thai"},    {"hi", "Hindi"},   {"is", "Icelandic"},
    };
    char text[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
    for (const auto& n : names)
        if (text[0] == n.code[0] && text[1] == n.code[1])
            return n.name;
    return nullptr;
}

std::string languageOf(unsigned langType, uint16_t code)
{
    if (langType != 1 || code == 0)
        return "Unknown";
    if (const char* name = languageName(code))
        return name;
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

struct AudioCoding {
    int base;
    const char* name;
};

AudioCoding audioCoding(unsigned format)
{
    switch (format) {
    case 0: return {0x80, "AC-3"};
    case 2:
    case 3: return {0xC0, "MPEG"};
    case 4: return {0xA0, "LPCM"};
    case 6: return {0x88, "DTS"};
    default: return {0, "Unknown"};
    }
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool readAt(dvd_file_t* file, uint32_t offset, uint8_t* out, size_t size)
{
    return file && offset <= INT32_MAX && DVDFileSeek(file, static_cast<int32_t>(offset)) >= 0 &&
           DVDReadBytes(file, out, size) == static_cast<ssize_t>(size);
}

// Whether the PGC table of this copy of a title set's IFO lists one PGC
// start twice. libdvdread 6.1.3 shares such a PGC between its entries and,
// when that PGC is damaged, dereferences the null it left.
bool sharesPgcStarts(dvd_file_t* file)
{
    uint8_t table[4], header[8];
    if (!readAt(file, 0xCC, table, sizeof table) || bigEndian32(table) > INT32_MAX / 2048 ||
        !readAt(file, bigEndian32(table) * 2048, header, sizeof header))
        return false;
    // libdvdread refuses a count of 0 or from 10000 before it reads entries.
    int count = header[0] << 8 | header[1];
    if (count == 0 || count >= 10000)
        return false;
    std::set<uint32_t> starts;
    for (int i = 0; i < count; ++i) {
        uint8_t entry[8];
        if (DVDReadBytes(file, entry, sizeof entry) != static_cast<ssize_t>(sizeof entry))
            return false;
        if (!starts.insert(bigEndian32(entry + 4)).second)
            return true;
    }
    return false;
}

bool pgcTablesAreSafe(dvd_reader_t* reader, int titleSet)
{
    for (dvd_read_domain_t copy : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
        dvd_file_t* file = DVDOpenFile(reader, titleSet, copy);
        bool shares = sharesPgcStarts(file);
        if (file)
            DVDCloseFile(file);
        if (shares)
            return false;
    }
    return true;
}

// The manager's title-set count from the first copy, IFO or BUP, that is a
// manager's at all; 0 when neither is. libdvdread reads the BUP only when
// the IFO is missing, not when it is damaged.
int managerTitleSets(dvd_reader_t* reader)
{
    for (dvd_read_domain_t copy : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
        uint8_t head[64] = {};
        dvd_file_t* file = DVDOpenFile(reader, 0, copy);
        bool read = readAt(file, 0, head, sizeof head);
        if (file)
            DVDCloseFile(file);
        int count = head[62] << 8 | head[63];
        if (read && std::memcmp(head, "DVDVIDEO-VMG", 12) == 0 && count >= 1 && count <= 99)
            return count;
    }
    return 0;
}

bool usable(const ifo_handle_t* vts)
{
    return vts && vts->vtsi_mat && vts->vts_pgcit;
}

// Only the tables used here are read from the IFO: the full ifoOpen reads
// many more, any of which can refuse a copy that lists well. ifoOpen is
// the way to the BUP when the IFO fails.
ifo_handle_t* openTitleSet(dvd_reader_t* reader, int titleSet)
{
    if (!pgcTablesAreSafe(reader, titleSet))
        return nullptr;
    ifo_handle_t* vts = ifoOpenVTSI(reader, titleSet);
    if (vts && vts->vtsi_mat && ifoRead_PGCIT(vts) && usable(vts))
        return vts;
    ifoClose(vts);
    vts = ifoOpen(reader, titleSet);
    if (usable(vts))
        return vts;
    ifoClose(vts);
    return nullptr;
}

bool isDiscPartName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string_view ext = std::string_view(name).substr(name.size() - 4);
    return equalsNoCase(ext, ".IFO") || equalsNoCase(ext, ".BUP") || equalsNoCase(ext, ".VOB");
}

bool isReadablePart(const std::filesystem::path& p)
{
    std::error_code ec;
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
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (isDiscPartName(it->path().filename().string()) && !isReadablePart(it->path())) {
                traceLine(0, "OpenDVD: %s is not a file", it->path().c_str());
                return false;
            }
    }
    return true;
}

} // namespace

std::unique_ptr<DvdDisc> DvdDisc::open(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (!isOpenableDisc(name))
        return nullptr;
    std::unique_ptr<DvdDisc> disc(new DvdDisc);
    disc->reader_ = DVDOpen2(nullptr, &kQuietLog, name.c_str());
    if (!disc->reader_)
        return nullptr;
    // The manager is not opened through libdvdread: its full ifoOpen frees
    // a damaged title table twice (found by fuzzing 6.1.3), and only the
    // count is needed.
    int count = managerTitleSets(disc->reader_);
    bool any = false;
    for (int i = 1; i <= count; ++i) {
        ifo_handle_t* vts = openTitleSet(disc->reader_, i);
        if (!vts)
            traceLine(0, "OpenDVD: title set %d is left out: neither VTS_%02d_0.IFO nor its BUP reads", i - 1, i);
        disc->titleSets_.push_back(vts);
        any = any || vts;
    }
    return any ? std::move(disc) : nullptr;
}

DvdDisc::~DvdDisc()
{
    for (ifo_handle_t* vts : titleSets_)
        ifoClose(vts);
    if (reader_)
        DVDClose(reader_);
}

const ifo_handle_t* DvdDisc::titleSet(int i) const
{
    return i >= 0 && i < titleSetCount() ? titleSets_[static_cast<size_t>(i)] : nullptr;
}

int DvdDisc::pgcCount(int titleSet) const
{
    const ifo_handle_t* vts = this->titleSet(titleSet);
    return vts ? vts->vts_pgcit->nr_of_pgci_srp : 0;
}

const pgc_t* DvdDisc::pgc(int titleSet, int pgc) const
{
    if (pgc < 0 || pgc >= pgcCount(titleSet))
        return nullptr;
    return this->titleSet(titleSet)->vts_pgcit->pgci_srp[pgc].pgc;
}

double dvdTimeSeconds(const dvd_time_t& time)
{
    double fps = (time.frame_u >> 6) == 1 ? 25.0 : 29.97;
    return bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) + bcd(time.frame_u & 0x3F) / fps;
}

int chapterCount(const pgc_t& pgc)
{
    return pgc.program_map && pgc.cell_playback ? pgc.nr_of_programs : 0;
}

CellRange chapterCells(const pgc_t& pgc, int chapter)
{
    int count = chapterCount(pgc);
    if (chapter < 0 || chapter >= count)
        return {};
    // The program map holds each program's entry cell, counted from 1.
    auto entry = [&](int program) {
        int cell = program < count ? pgc.program_map[program] - 1 : pgc.nr_of_cells;
        return std::clamp(cell, 0, static_cast<int>(pgc.nr_of_cells));
    };
    int first = entry(chapter);
    return {first, std::max(first, entry(chapter + 1))};
}

bool onFirstAngle(const cell_playback_t& cell)
{
    return cell.block_type != BLOCK_TYPE_ANGLE_BLOCK || cell.block_mode == BLOCK_MODE_FIRST_CELL;
}

// Whole seconds and frames are summed apart and divided once, so that equal
// cell times give equal sums wherever they lie in the PGC.
double cellSeconds(const pgc_t& pgc, CellRange cells)
{
    long long seconds = 0, palFrames = 0, ntscFrames = 0;
    for (int i = std::max(0, cells.first); pgc.cell_playback && i < cells.end && i < pgc.nr_of_cells; ++i) {
        const cell_playback_t& cell = pgc.cell_playback[i];
        if (!onFirstAngle(cell))
            continue;
        const dvd_time_t& t = cell.playback_time;
        seconds += bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second);
        ((t.frame_u >> 6) == 1 ? palFrames : ntscFrames) += bcd(t.frame_u & 0x3F);
    }
    return static_cast<double>(seconds) + static_cast<double>(palFrames) / 25.0 +
           static_cast<double>(ntscFrames) / 29.97;
}

double secondsBefore(const pgc_t& pgc, int end)
{
    return cellSeconds(pgc, {0, end});
}

std::vector<DvdStream> audioStreams(const ifo_handle_t& titleSet, const pgc_t& pgc)
{
    std::vector<DvdStream> list;
    std::set<int> seen;
    const vtsi_mat_t& mat = *titleSet.vtsi_mat;
    for (int n = 0; n < 8 && n < mat.nr_of_vts_audio_streams; ++n) {
        uint16_t control = pgc.audio_control[n];
        if (!(control & 0x8000))
            continue;
        const audio_attr_t& attr = mat.vts_audio_attr[n];
        AudioCoding coding = audioCoding(attr.audio_format);
        int id = coding.base + ((control >> 8) & 0x07);
        if (coding.base == 0 || !seen.insert(id).second)
            continue;
        list.push_back({id, languageOf(attr.lang_type, attr.lang_code) + " " + coding.name + " " +
                                std::to_string(attr.channels + 1) + "ch"});
    }
    return list;
}

std::vector<DvdStream> subtitleStreams(const ifo_handle_t& titleSet, const pgc_t& pgc)
{
    std::vector<DvdStream> list;
    std::set<int> seen;
    const vtsi_mat_t& mat = *titleSet.vtsi_mat;
    // 4:3 pictures use the 4:3 stream number, 16:9 the wide one.
    int shift = mat.vts_video_attr.display_aspect_ratio == 0 ? 24 : 16;
    for (int n = 0; n < 32 && n < mat.nr_of_vts_subp_streams; ++n) {
        uint32_t control = pgc.subp_control[n];
        if (!(control & 0x80000000u))
            continue;
        int id = 0x20 + static_cast<int>((control >> shift) & 0x1F);
        if (!seen.insert(id).second)
            continue;
        const subp_attr_t& attr = mat.vts_subp_attr[n];
        list.push_back({id, languageOf(attr.type, attr.lang_code)});
    }
    return list;
}

std::array<DvdColour, 16> subpicturePalette(const pgc_t& pgc)
{
    // Each entry is 0x00 Y Cr Cb.
    std::array<DvdColour, 16> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        uint32_t v = pgc.palette[i];
        colours[i] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    return colours;
}

PictureSize pictureSize(const ifo_handle_t& titleSet)
{
    const video_attr_t& v = titleSet.vtsi_mat->vts_video_attr;
    int height = v.video_format == 1 ? 576 : 480;
    switch (v.picture_size) {
    case 1: return {704, height};
    case 2: return {352, height};
    case 3: return {352, height / 2};
    default: return {720, height};
    }
}
