#include "dvd/dvdreader.h"

#include "disc/dvd_layout.h"

#include <cstdint>
#include <string>

namespace {

struct Reader {
    std::unique_ptr<DvdDisc> disc;
    std::string path; // the last disc opened, reopened after a close
    int titleSet = 0;
    std::string name;
};

Reader& reader()
{
    static Reader r;
    return r;
}

const DvdDisc* disc()
{
    Reader& r = reader();
    if (!r.disc && !r.path.empty())
        r.disc = DvdDisc::open(r.path);
    return r.disc.get();
}

const pgc_t* selectedPgc(int pgc)
{
    const DvdDisc* d = disc();
    return d ? d->pgc(reader().titleSet, pgc) : nullptr;
}

char* keepName(std::string name)
{
    reader().name = std::move(name);
    return reader().name.data();
}

template <typename List>
int streamCount(int pgc, List list)
{
    const pgc_t* p = selectedPgc(pgc);
    return p ? static_cast<int>(list(*disc()->titleSet(reader().titleSet), *p).size()) : 0;
}

template <typename List>
char* streamName(int pgc, int stream, List list)
{
    const pgc_t* p = selectedPgc(pgc);
    if (!p || stream < 0)
        return keepName({});
    auto streams = list(*disc()->titleSet(reader().titleSet), *p);
    return keepName(static_cast<size_t>(stream) < streams.size() ? streams[static_cast<size_t>(stream)].name : "");
}

} // namespace

long dvdreader_dvd_open(char* path, int, int)
{
    if (!path)
        return -1;
    std::unique_ptr<DvdDisc> opened = DvdDisc::open(path);
    if (!opened)
        return -1;
    Reader& r = reader();
    r.disc = std::move(opened);
    r.path = path;
    r.titleSet = 0;
    return 0;
}

void dvdreader_get_all_variable(void** table, int* numbers)
{
    const DvdDisc* d = disc();
    int count = d ? d->titleSetCount() : 0;
    for (int i = 0; i < 100; ++i)
        table[i] = nullptr;
    table[0] = reinterpret_cast<void*>(static_cast<intptr_t>(count));
    for (int i = 0; i < 50; ++i) {
        int pgcs = i < count ? d->pgcCount(i) : 0;
        numbers[i] = pgcs;
        if (2 * (i + 1) < 100)
            table[2 * (i + 1)] = reinterpret_cast<void*>(static_cast<intptr_t>(pgcs));
    }
}

int dvdreader_get_titleset_num()
{
    const DvdDisc* d = disc();
    return d ? d->titleSetCount() : 0;
}

int dvdreader_set_titleset(int titleSet)
{
    const DvdDisc* d = disc();
    if (!d || !d->titleSet(titleSet))
        return -1;
    reader().titleSet = titleSet;
    return 0;
}

int dvdreader_get_chapter_num(int pgc)
{
    const pgc_t* p = selectedPgc(pgc);
    return p ? chapterCount(*p) : 0;
}

double dvdreader_get_pgc_time(int pgc)
{
    const pgc_t* p = selectedPgc(pgc);
    return p ? secondsBefore(*p, p->nr_of_cells) : 0.0;
}

int dvdreader_get_chapter_time(int pgc, int chapter, double& start, double& end)
{
    start = end = 0;
    const pgc_t* p = selectedPgc(pgc);
    CellRange cells = p ? chapterCells(*p, chapter) : CellRange{};
    if (cells.end == cells.first)
        return -1;
    start = secondsBefore(*p, cells.first);
    end = secondsBefore(*p, cells.end);
    return 0;
}

double dvdreader_get_chapter_length(int pgc, int chapter)
{
    const pgc_t* p = selectedPgc(pgc);
    return p ? cellSeconds(*p, chapterCells(*p, chapter)) : 0.0;
}

int dvdreader_get_sub_num(int pgc)
{
    return streamCount(pgc, subtitleStreams);
}

char* dvdreader_get_sub_name(int pgc, int stream)
{
    return streamName(pgc, stream, subtitleStreams);
}

int dvdreader_get_audio_num(int pgc)
{
    return streamCount(pgc, audioStreams);
}

char* dvdreader_get_audio_name(int pgc, int stream)
{
    return streamName(pgc, stream, audioStreams);
}

void dvdreader_close_reader()
{
    reader().disc.reset();
}
