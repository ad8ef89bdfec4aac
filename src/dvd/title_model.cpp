#include "dvd/title_model.h"

#include "controls/tree_list_model.h"
#include "dvd/dvdreader.h"
#include "dvd/track_choice.h"
#include "profiles/profiles.h"
#include "platform/notice.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/volume.h"

#include <dvdread/dvd_reader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

TitleModel titleModel;
std::string dvdPath;
int discLoaded = 0;
void* pgcCountTable[100];
int readerNumbers[50];

TitleSetEntry* TitleModel::titleSet(int index)
{
    if (index < 0 || index >= kMaxTitleSets || !loaded[static_cast<size_t>(index)])
        return nullptr;
    return &entries[static_cast<size_t>(index)];
}

PgcEntry* TitleModel::pgc(int titleSetIndex, int pgcIndex)
{
    TitleSetEntry* ts = titleSet(titleSetIndex);
    if (!ts || pgcIndex < 0 || pgcIndex >= ts->pgcCount())
        return nullptr;
    return &ts->pgcs[static_cast<size_t>(pgcIndex)];
}

std::string formatDuration(double seconds)
{
    long long s = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

namespace {

// The volume identifier a disc image or device carries itself.
std::string ownVolumeIdentifier(const std::string& path)
{
    std::string device = path;
    while (device.size() > 1 && device.back() == '/')
        device.pop_back();
    dvd_reader_t* dvd = DVDOpen(device.c_str());
    if (!dvd)
        return {};
    char volid[33] = {};
    if (DVDUDFVolumeInfo(dvd, volid, sizeof volid, nullptr, 0) != 0)
        DVDISOVolumeInfo(dvd, volid, sizeof volid, nullptr, 0);
    DVDClose(dvd);
    std::string id = volid;
    while (!id.empty() && id.back() == ' ')
        id.pop_back(); // ISO 9660 pads with blanks
    return id;
}

template <size_t N>
void writeName(char (&dest)[N], const char* format, const char* label, int a, int b, int c = 0)
{
    char text[512];
    std::snprintf(text, sizeof text, format, label, a, b, c);
    copyText(dest, text);
}

int pgcCountOf(int titleSet)
{
    size_t entry = 2 * static_cast<size_t>(titleSet + 1);
    if (entry >= std::size(pgcCountTable))
        return 0; // the table has no room for this title set
    return static_cast<int>(reinterpret_cast<intptr_t>(pgcCountTable[entry]));
}

void readTitleSet(int i, const std::string& label, const char* extension)
{
    TitleSetEntry& ts = titleModel.entries[static_cast<size_t>(i)];
    dvdreader_set_titleset(i);
    copyText(ts.volumeLabel, label);
    copyText(ts.extension, extension);
    ts.pgcs.resize(static_cast<size_t>(std::max(0, pgcCountOf(i))));
    for (int j = 0; j < ts.pgcCount(); ++j) {
        PgcEntry& pgc = ts.pgcs[static_cast<size_t>(j)];
        writeName(pgc.baseName, "%s_%02d%02d", ts.volumeLabel, i, j);
        pgc.chapters.resize(static_cast<size_t>(std::max(0, dvdreader_get_chapter_num(j))));
        pgc.duration = dvdreader_get_pgc_time(j);
        for (int k = 0; k < pgc.chapterCount(); ++k) {
            ChapterEntry& chapter = pgc.chapters[static_cast<size_t>(k)];
            writeName(chapter.baseName, "%s_%02d%02d_chp%02d", ts.volumeLabel, i, j, k);
            chapter.duration = dvdreader_get_chapter_length(j, k);
        }
    }
    titleModel.loaded[static_cast<size_t>(i)] = true;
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

std::string discVolumeLabel(const std::string& path)
{
    std::error_code ec;
    bool folder = std::filesystem::is_directory(path, ec);
    return safeVolumeLabel(folder ? mediumLabel(path) : ownVolumeIdentifier(path));
}

void buildTitleModel(const std::string& path, const char* extension)
{
    freeTitleModel();
    if (mediumRoot(path).empty())
        return; // nothing on this machine holds the path
    std::string label = discVolumeLabel(path);
    int count = std::min(dvdreader_get_titleset_num(), kMaxTitleSets);
    for (int i = 0; i < count; ++i)
        readTitleSet(i, label, extension);
}

void freeTitleModel()
{
    for (TitleSetEntry& ts : titleModel.entries)
        ts = TitleSetEntry{};
    titleModel.loaded.fill(false);
}

namespace {

RowRecord rowRecord(std::string label, double duration, const char* baseName, const char* extension, int image)
{
    RowRecord record;
    record.text = std::move(label);
    record.subItems = {formatDuration(duration), std::string(baseName) + extension};
    record.isChecked = 1;
    record.imageIndex = image;
    return record;
}

void tagNode(TreeNode* node, int titleSet, int pgc, int chapter, int level)
{
    node->titleSetIndex = titleSet;
    node->pgcIndex = pgc;
    node->chapterIndex = chapter;
    node->level = level;
}

} // namespace

void fillTitleList(TreeListModel& list)
{
    list.deleteAll();
    int count = std::min(dvdreader_get_titleset_num(), kMaxTitleSets);
    for (int i = 0; i < count; ++i) {
        const TitleSetEntry& ts = titleModel.entries[static_cast<size_t>(i)];
        for (int j = 0; j < ts.pgcCount(); ++j) {
            const PgcEntry& pgc = ts.pgcs[static_cast<size_t>(j)];
            char label[32];
            std::snprintf(label, sizeof label, "%s%02d%02d%s", "Video[", i, j, "]");
            TreeNode* root = list.insertRoot(rowRecord(label, pgc.duration, pgc.baseName, ts.extension, kImageTitleRow));
            tagNode(root, i, j, -1, 1);
            for (int k = 0; k < pgc.chapterCount(); ++k) {
                const ChapterEntry& chapter = pgc.chapters[static_cast<size_t>(k)];
                std::snprintf(label, sizeof label, "Chapter[%02d]", k + 1);
                TreeNode* child = list.insertChild(
                    root, rowRecord(label, chapter.duration, chapter.baseName, ts.extension, kImageChapterRow));
                tagNode(child, i, j, k, 2);
            }
        }
    }
}

void loadDisc(const std::string& path, TreeListModel& list, TrackLists& tracks)
{
    dvdreader_get_all_variable(pgcCountTable, readerNumbers);
    const char* extension = outputExtension(profileTable.current().type);
    if (*extension)
        buildTitleModel(path, extension);
    fillTitleList(list);
    fillTrackLists(tracks, 0, 0);
    discLoaded = 1;
}

bool OpenDVDFolder(std::string path, TreeListModel& list, TrackLists& tracks)
{
    traceLine(2, "OpenDVDFolder start!");
    if (path.empty() || path.back() != '/')
        path += '/';
    if (dvdreader_dvd_open(path.data(), 0, 0) != 0) {
        showNotice(path + " is not a valid DVD video folder!", NoticeIcon::Information);
        return false;
    }
    dvdPath = path;
    loadDisc(path, list, tracks);
    return true;
}
