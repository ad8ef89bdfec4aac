#include "disc/dvd_layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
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

// Whether the PGC table at `sector` of this copy of a title set's IFO lists
// one PGC start twice. libdvdread 6.1.3 shares such a PGC between its
// entries and, when that PGC is damaged, dereferences the null it left.
bool sharesPgcStarts(dvd_file_t* file, uint32_t sector)
{
    uint8_t header[8];
    if (!file || sector > INT32_MAX / 2048 || DVDFileSeek(file, static_cast<int32_t>(sector * 2048)) < 0 ||
        DVDReadBytes(file, header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return false;
    std::set<uint32_t> starts;
    for (int i = 0, count = header[0] << 8 | header[1]; i < count; ++i) {
        uint8_t entry[8];
        if (DVDReadBytes(file, entry, sizeof entry) != static_cast<ssize_t>(sizeof entry))
            return false;
        uint32_t start = uint32_t{entry[4]} << 24 | uint32_t{entry[5]} << 16 | uint32_t{entry[6]} << 8 | entry[7];
        if (!starts.insert(start).second)
            return true;
    }
    return false;
}

bool pgcTableIsSafe(dvd_reader_t* reader, int titleSet, uint32_t sector)
{
    for (dvd_read_domain_t copy : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
        dvd_file_t* file = DVDOpenFile(reader, titleSet, copy);
        bool shares = sharesPgcStarts(file, sector);
        if (file)
            DVDCloseFile(file);
        if (shares)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<DvdDisc> DvdDisc::open(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::unique_ptr<DvdDisc> disc(new DvdDisc);
    disc->reader_ = DVDOpen2(nullptr, &kQuietLog, name.c_str());
    if (!disc->reader_)
        return nullptr;
    // Only the tables used here are read: libdvdread's full ifoOpen frees
    // a damaged title table twice (found by fuzzing 6.1.3).
    disc->manager_ = ifoOpenVMGI(disc->reader_);
    if (!disc->manager_ || !disc->manager_->vmgi_mat)
        return nullptr;
    int count = disc->manager_->vmgi_mat->vmg_nr_of_title_sets;
    for (int i = 1; i <= count; ++i) {
        ifo_handle_t* vts = ifoOpenVTSI(disc->reader_, i);
        if (!vts)
            return nullptr;
        disc->titleSets_.push_back(vts);
        if (!vts->vtsi_mat || !pgcTableIsSafe(disc->reader_, i, vts->vtsi_mat->vts_pgcit) || !ifoRead_PGCIT(vts) ||
            !vts->vts_pgcit)
            return nullptr;
    }
    return disc;
}

DvdDisc::~DvdDisc()
{
    for (ifo_handle_t* vts : titleSets_)
        ifoClose(vts);
    if (manager_)
        ifoClose(manager_);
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

double secondsBefore(const pgc_t& pgc, int end)
{
    double total = 0;
    for (int i = 0; pgc.cell_playback && i < end && i < pgc.nr_of_cells; ++i)
        if (onFirstAngle(pgc.cell_playback[i]))
            total += dvdTimeSeconds(pgc.cell_playback[i].playback_time);
    return total;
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
