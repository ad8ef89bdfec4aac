#include "disc/dvd_layout.h"

#include "platform/trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace {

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

// How much of the disc a copy of a title set's tables describes. Damage
// loses what it hits (zeroed bytes read as PGCs that play nothing), so of
// two copies that both hold together the one that says more is whole.
size_t describedCells(const DvdTitleSet& ts)
{
    size_t cells = 0;
    for (const DvdPgc& pgc : ts.pgcs)
        cells += pgc.cells.size();
    return cells;
}

// The IFO's tables, or the BUP's when the IFO's are damaged or describe
// less of the disc.
std::optional<DvdTitleSet> titleSetTables(DiscReader& reader, int titleSet, std::string& reason)
{
    std::string ifoReason, bupReason;
    std::optional<DvdTitleSet> ifo = readTitleSetTables(reader.infoFile(titleSet, false), ifoReason);
    std::optional<DvdTitleSet> bup = readTitleSetTables(reader.infoFile(titleSet, true), bupReason);
    if (ifo && (!bup || describedCells(*ifo) >= describedCells(*bup)))
        return ifo;
    if (bup) {
        traceLine(0, "OpenDVD: VTS_%02d_0.IFO: %s; its BUP is read instead", titleSet,
                  ifo ? "it describes less than its BUP" : ifoReason.c_str());
        return bup;
    }
    reason = "IFO: " + ifoReason + ", BUP: " + bupReason;
    return std::nullopt;
}

std::string leftOutWarning(int titleSet, const std::string& reason)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Title set %d cannot be read: neither VTS_%02d_0.IFO nor VTS_%02d_0.BUP holds its tables (%s), "
                  "so its titles are not listed.",
                  titleSet - 1, titleSet, titleSet, reason.c_str());
    return text;
}

} // namespace

std::unique_ptr<DvdDisc> DvdDisc::open(const std::string& path)
{
    std::unique_ptr<DiscReader> reader = openDiscReader(path);
    return reader ? open(std::move(reader)) : nullptr;
}

std::unique_ptr<DvdDisc> DvdDisc::open(std::unique_ptr<DiscReader> reader)
{
    std::optional<int> count = managerTitleSets(reader->infoFile(0, false));
    if (!count)
        count = managerTitleSets(reader->infoFile(0, true));
    if (!count)
        return nullptr;
    std::unique_ptr<DvdDisc> disc(new DvdDisc);
    disc->reader_ = std::move(reader);
    bool any = false;
    for (int i = 1; i <= *count; ++i) {
        std::string reason;
        disc->titleSets_.push_back(titleSetTables(*disc->reader_, i, reason));
        if (!disc->titleSets_.back()) {
            disc->warnings_.push_back(leftOutWarning(i, reason));
            traceLine(0, "OpenDVD: %s", disc->warnings_.back().c_str());
        }
        any = any || disc->titleSets_.back();
    }
    return any ? std::move(disc) : nullptr;
}

const DvdTitleSet* DvdDisc::titleSet(int i) const
{
    if (i < 0 || i >= titleSetCount() || !titleSets_[static_cast<size_t>(i)])
        return nullptr;
    return &*titleSets_[static_cast<size_t>(i)];
}

int DvdDisc::pgcCount(int titleSet) const
{
    const DvdTitleSet* ts = this->titleSet(titleSet);
    return ts ? static_cast<int>(ts->pgcs.size()) : 0;
}

const DvdPgc* DvdDisc::pgc(int titleSet, int pgc) const
{
    if (pgc < 0 || pgc >= pgcCount(titleSet))
        return nullptr;
    return &this->titleSet(titleSet)->pgcs[static_cast<size_t>(pgc)];
}

double dvdTimeSeconds(const DvdTime& time)
{
    double fps = (time.frame >> 6) == 1 ? 25.0 : 29.97;
    return bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) + bcd(time.frame & 0x3F) / fps;
}

int chapterCount(const DvdPgc& pgc)
{
    return static_cast<int>(pgc.programs.size());
}

CellRange chapterCells(const DvdPgc& pgc, int chapter)
{
    int count = chapterCount(pgc);
    if (chapter < 0 || chapter >= count)
        return {};
    // The program map holds each program's entry cell, counted from 1.
    auto entry = [&](int program) {
        int cells = static_cast<int>(pgc.cells.size());
        int cell = program < count ? pgc.programs[static_cast<size_t>(program)] - 1 : cells;
        return std::clamp(cell, 0, cells);
    };
    int first = entry(chapter);
    return {first, std::max(first, entry(chapter + 1))};
}

bool onFirstAngle(const DvdCell& cell)
{
    return cell.block == CellBlock::None || cell.block == CellBlock::AngleFirst;
}

// Whole seconds and frames are summed apart and divided once, so that equal
// cell times give equal sums wherever they lie in the PGC.
double cellSeconds(const DvdPgc& pgc, CellRange cells)
{
    long long seconds = 0, palFrames = 0, ntscFrames = 0;
    int count = static_cast<int>(pgc.cells.size());
    for (int i = std::max(0, cells.first); i < cells.end && i < count; ++i) {
        const DvdCell& cell = pgc.cells[static_cast<size_t>(i)];
        if (!onFirstAngle(cell))
            continue;
        const DvdTime& t = cell.time;
        seconds += bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second);
        ((t.frame >> 6) == 1 ? palFrames : ntscFrames) += bcd(t.frame & 0x3F);
    }
    return static_cast<double>(seconds) + static_cast<double>(palFrames) / 25.0 +
           static_cast<double>(ntscFrames) / 29.97;
}

double secondsBefore(const DvdPgc& pgc, int end)
{
    return cellSeconds(pgc, {0, end});
}

std::vector<DvdStream> audioStreams(const DvdTitleSet& titleSet, const DvdPgc& pgc)
{
    std::vector<DvdStream> list;
    std::set<int> seen;
    for (size_t n = 0; n < pgc.audioControl.size() && n < titleSet.audio.size(); ++n) {
        uint16_t control = pgc.audioControl[n];
        if (!(control & 0x8000))
            continue;
        const DvdAudioAttributes& attr = titleSet.audio[n];
        AudioCoding coding = audioCoding(static_cast<unsigned>(attr.format));
        int id = coding.base + ((control >> 8) & 0x07);
        if (coding.base == 0 || !seen.insert(id).second)
            continue;
        list.push_back({id, languageOf(static_cast<unsigned>(attr.langType), attr.langCode) + " " + coding.name +
                                " " + std::to_string(attr.channels + 1) + "ch"});
    }
    return list;
}

std::vector<DvdStream> subtitleStreams(const DvdTitleSet& titleSet, const DvdPgc& pgc)
{
    std::vector<DvdStream> list;
    std::set<int> seen;
    // 4:3 pictures use the 4:3 stream number, 16:9 the wide one.
    int shift = titleSet.displayAspect == 0 ? 24 : 16;
    for (size_t n = 0; n < pgc.subpictureControl.size() && n < titleSet.subpictures.size(); ++n) {
        uint32_t control = pgc.subpictureControl[n];
        if (!(control & 0x80000000u))
            continue;
        int id = 0x20 + static_cast<int>((control >> shift) & 0x1F);
        if (!seen.insert(id).second)
            continue;
        const DvdSubpictureAttributes& attr = titleSet.subpictures[n];
        list.push_back({id, languageOf(static_cast<unsigned>(attr.type), attr.langCode)});
    }
    return list;
}

std::array<DvdColour, 16> subpicturePalette(const DvdPgc& pgc)
{
    // Each entry is 0x00 Y Cr Cb.
    std::array<DvdColour, 16> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        uint32_t v = pgc.palette[i];
        colours[i] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    return colours;
}

PictureSize pictureSize(const DvdTitleSet& titleSet)
{
    int height = titleSet.videoFormat == 1 ? 576 : 480;
    switch (titleSet.pictureSize) {
    case 1: return {704, height};
    case 2: return {352, height};
    case 3: return {352, height / 2};
    default: return {720, height};
    }
}
