#include "dvd/title_model.h"

#include "platform/text.h"
#include "platform/volume.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

const TitleSetEntry* TitleModel::titleSet(int index) const
{
    if (index < 0 || index >= kMaxTitleSets || !loaded[static_cast<size_t>(index)])
        return nullptr;
    return &entries[static_cast<size_t>(index)];
}

const PgcEntry* TitleModel::pgc(int titleSetIndex, int pgcIndex) const
{
    const TitleSetEntry* ts = titleSet(titleSetIndex);
    if (!ts || pgcIndex < 0 || pgcIndex >= ts->pgcCount())
        return nullptr;
    return &ts->pgcs[static_cast<size_t>(pgcIndex)];
}

TitleSetEntry* TitleModel::titleSet(int index)
{
    return const_cast<TitleSetEntry*>(std::as_const(*this).titleSet(index));
}

PgcEntry* TitleModel::pgc(int titleSetIndex, int pgcIndex)
{
    return const_cast<PgcEntry*>(std::as_const(*this).pgc(titleSetIndex, pgcIndex));
}

std::string formatDuration(double seconds)
{
    long long s = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

namespace {

// The label followed by the suffix made from `format`; the label is cut (at
// a character boundary) so that the name holds at most `maxBytes` bytes and
// the suffix that tells the rows apart is never lost.
template <size_t N>
void writeName(char (&dest)[N], size_t maxBytes, const char* label, const char* format, int a, int b, int c = 0)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, format, a, b, c);
    size_t room = std::min(maxBytes, N - 1);
    room = room > std::strlen(suffix) ? room - std::strlen(suffix) : 0;
    std::string name(label, utf8PrefixLength(label, room));
    copyText(dest, name + suffix);
}

int pgcCountOf(const OpenedDisc& disc, int titleSet)
{
    size_t entry = 2 * static_cast<size_t>(titleSet + 1);
    if (entry >= std::size(disc.pgcCountTable))
        return 0; // the table has no room for this title set
    return static_cast<int>(reinterpret_cast<intptr_t>(disc.pgcCountTable[entry]));
}

void readTitleSet(OpenedDisc& disc, int i, const std::string& label, const char* extension, size_t maxNameBytes)
{
    TitleSetEntry& ts = disc.titles.entries[static_cast<size_t>(i)];
    DvdReader& reader = disc.reader;
    dvdreader_set_titleset(reader, i);
    copyText(ts.volumeLabel, label);
    copyText(ts.extension, extension);
    ts.pgcs.resize(static_cast<size_t>(std::max(0, pgcCountOf(disc, i))));
    for (int j = 0; j < ts.pgcCount(); ++j) {
        PgcEntry& pgc = ts.pgcs[static_cast<size_t>(j)];
        writeName(pgc.baseName, maxNameBytes, ts.volumeLabel, "_%02d%02d", i, j);
        pgc.chapters.resize(static_cast<size_t>(std::max(0, dvdreader_get_chapter_num(reader, j))));
        pgc.duration = dvdreader_get_pgc_time(reader, j);
        for (int k = 0; k < pgc.chapterCount(); ++k) {
            ChapterEntry& chapter = pgc.chapters[static_cast<size_t>(k)];
            writeName(chapter.baseName, maxNameBytes, ts.volumeLabel, "_%02d%02d_chp%02d", i, j, k);
            chapter.duration = dvdreader_get_chapter_length(reader, j, k);
        }
    }
    disc.titles.loaded[static_cast<size_t>(i)] = true;
}

} // namespace

// The label is outside input: nothing in it may change where a file lands.
std::string safeVolumeLabel(std::string label)
{
    if (label == "." || label == "..")
        return std::string(label.size(), '_');
    for (char& c : label) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    return label;
}

// A disc copied to a hard disk lies on a file system without a label of its
// own (or one that names the disk, not the film): its folder names it then.
std::string unlabelledDiscName(const std::string& path)
{
    std::filesystem::path p = path;
    while (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        if (equalsNoCase(p.filename().string(), "VIDEO_TS"))
            p = p.parent_path();
        return p.filename().string();
    }
    if (std::filesystem::is_regular_file(p, ec))
        return p.stem().string(); // a disc image
    return {};
}

std::string discVolumeLabel(const std::string& path, const std::string& ownVolumeId)
{
    std::error_code ec;
    bool folder = std::filesystem::is_directory(path, ec);
    std::string label = folder ? mediumLabel(path) : ownVolumeId;
    if (label.empty())
        label = unlabelledDiscName(path);
    return safeVolumeLabel(textOfLabel(label));
}

void buildTitleModel(OpenedDisc& disc, const std::string& path, const char* extension, size_t maxNameBytes)
{
    freeTitleModel(disc.titles);
    if (mediumRoot(path).empty())
        return; // nothing on this machine holds the path
    std::string label = discVolumeLabel(path, dvdreader_get_volume_id(disc.reader));
    int count = std::min(dvdreader_get_titleset_num(disc.reader), kMaxTitleSets);
    for (int i = 0; i < count; ++i)
        readTitleSet(disc, i, label, extension, maxNameBytes);
}

void freeTitleModel(TitleModel& model)
{
    for (TitleSetEntry& ts : model.entries)
        ts = TitleSetEntry{};
    model.loaded.fill(false);
}

