/*
 * Answers questions about a disc by going from the reader to its selected title set, then to one
 * PGC, and working out counts, times and names from the parsed tables. Queries reach the disc
 * through DvdReader::disc(), which opens it again when needed, so closing drops the parsed disc
 * but leaves the path and the selection. PGC numbers mean nothing without the selected title set,
 * so that has to be set first. Audio and subtitle queries share two templates and differ only in
 * the list function they pass.
 */
#include "dvd/dvdreader.h"

#include "disc/dvd_layout.h"

#include <cstdint>
#include <string>

// Defined here because the header only declares DvdDisc, and unique_ptr needs the complete type to
// destroy it.
DvdReader::DvdReader() = default;
DvdReader::~DvdReader() = default;

const DvdDisc* DvdReader::disc()
{
    // When opening fails, `opened` stays null and the next query tries the path again.
    if (!opened && !path.empty())
        opened = DvdDisc::open(path);
    return opened.get();
}

namespace {

const DvdPgc* selectedPgc(DvdReader& reader, int pgc)
{
    const DvdDisc* d = reader.disc();
    return d ? d->pgc(reader.titleSet, pgc) : nullptr;
}

// The text moves into the reader so that the returned pointer outlives the call.
char* keepName(DvdReader& reader, std::string name)
{
    reader.name = std::move(name);
    return reader.name.data();
}

template <typename List>
int streamCount(DvdReader& reader, int pgc, List list)
{
    const DvdPgc* p = selectedPgc(reader, pgc);
    // titleSet() is used without a test because a PGC was just found in that same title set.
    return p ? static_cast<int>(list(*reader.disc()->titleSet(reader.titleSet), *p).size()) : 0;
}

template <typename List>
char* streamName(DvdReader& reader, int pgc, int stream, List list)
{
    const DvdPgc* p = selectedPgc(reader, pgc);
    if (!p || stream < 0)
        return keepName(reader, {});
    auto streams = list(*reader.disc()->titleSet(reader.titleSet), *p);
    return keepName(reader, static_cast<size_t>(stream) < streams.size() ? streams[static_cast<size_t>(stream)].name : "");
}

} // namespace

long dvdreader_dvd_open(DvdReader& reader, char* path, int, int)
{
    if (!path)
        return -1;
    // Opened into a local first, so that a failure leaves the reader's disc, path and selection
    // untouched.
    std::unique_ptr<DvdDisc> opened = DvdDisc::open(path);
    if (!opened)
        return -1;
    reader.opened = std::move(opened);
    reader.path = path;
    reader.titleSet = 0;
    return 0;
}

void dvdreader_get_all_variable(DvdReader& reader, void** table, int* numbers)
{
    const DvdDisc* d = reader.disc();
    int count = d ? d->titleSetCount() : 0;
    for (int i = 0; i < 100; ++i)
        table[i] = nullptr;
    // The counts are stored as integers in pointer slots, so a reader of the table must cast them
    // back through intptr_t, as pgcCountOf does.
    table[0] = reinterpret_cast<void*>(static_cast<intptr_t>(count));
    for (int i = 0; i < 50; ++i) {
        int pgcs = i < count ? d->pgcCount(i) : 0;
        numbers[i] = pgcs;
        // Title set 48 fills entry 98; title set 49 would need entry 100, past the end, so its
        // count goes into `numbers` alone.
        if (2 * (i + 1) < 100)
            table[2 * (i + 1)] = reinterpret_cast<void*>(static_cast<intptr_t>(pgcs));
    }
}

int dvdreader_get_titleset_num(DvdReader& reader)
{
    const DvdDisc* d = reader.disc();
    return d ? d->titleSetCount() : 0;
}

int dvdreader_set_titleset(DvdReader& reader, int titleSet)
{
    const DvdDisc* d = reader.disc();
    if (!d || !d->titleSet(titleSet))
        return -1;
    reader.titleSet = titleSet;
    return 0;
}

int dvdreader_get_chapter_num(DvdReader& reader, int pgc)
{
    const DvdPgc* p = selectedPgc(reader, pgc);
    return p ? chapterCount(*p) : 0;
}

double dvdreader_get_pgc_time(DvdReader& reader, int pgc)
{
    const DvdPgc* p = selectedPgc(reader, pgc);
    return p ? secondsBefore(*p, static_cast<int>(p->cells.size())) : 0.0;
}

int dvdreader_get_chapter_time(DvdReader& reader, int pgc, int chapter, double& start, double& end)
{
    start = end = 0;
    const DvdPgc* p = selectedPgc(reader, pgc);
    // An empty range stands for a missing PGC as well as a missing chapter, so the test below also
    // keeps `*p` from being reached with a null pointer.
    CellRange cells = p ? chapterCells(*p, chapter) : CellRange{};
    if (cells.end == cells.first)
        return -1;
    start = secondsBefore(*p, cells.first);
    end = secondsBefore(*p, cells.end);
    return 0;
}

double dvdreader_get_chapter_length(DvdReader& reader, int pgc, int chapter)
{
    const DvdPgc* p = selectedPgc(reader, pgc);
    return p ? cellSeconds(*p, chapterCells(*p, chapter)) : 0.0;
}

int dvdreader_get_sub_num(DvdReader& reader, int pgc)
{
    return streamCount(reader, pgc, subtitleStreams);
}

char* dvdreader_get_sub_name(DvdReader& reader, int pgc, int stream)
{
    return streamName(reader, pgc, stream, subtitleStreams);
}

int dvdreader_get_audio_num(DvdReader& reader, int pgc)
{
    return streamCount(reader, pgc, audioStreams);
}

char* dvdreader_get_audio_name(DvdReader& reader, int pgc, int stream)
{
    return streamName(reader, pgc, stream, audioStreams);
}

std::vector<std::string> dvdreader_get_warnings(DvdReader& reader)
{
    const DvdDisc* d = reader.disc();
    return d ? d->warnings() : std::vector<std::string>{};
}

std::string dvdreader_get_volume_id(DvdReader& reader)
{
    const DvdDisc* d = reader.disc();
    return d ? d->reader().volumeId() : std::string();
}

void dvdreader_close_reader(DvdReader& reader)
{
    reader.opened.reset();
}
