// The DVD reader library: one open DVD-Video disc and one selected title
// set, queried for title sets, program chains (PGCs), chapters, times in
// seconds and stream names. Numbers count from 0.
//
// The program's session owns the one DvdReader and hands it to each call.
// No locks: one thread at a time (the UI thread while opening, the
// conversion worker during a job). Queries out of range give 0, 0.0 or ""
// and never fail. After dvdreader_close_reader the next query opens the
// last disc again by its path, with the same title set selected, so a
// second job needs no new dvdreader_dvd_open.
#pragma once

#include <memory>
#include <string>
#include <vector>

class DvdDisc;

class DvdReader {
public:
    DvdReader();
    ~DvdReader();
    DvdReader(const DvdReader&) = delete;
    DvdReader& operator=(const DvdReader&) = delete;

    // The open disc, reopened by its path after a close; null without one.
    const DvdDisc* disc();

    std::unique_ptr<DvdDisc> opened;
    std::string path; // the last disc opened
    int titleSet = 0;
    std::string name; // the last name a query gave out
};

// Opens `path` (a folder, normally ending in "/", a device or an ISO image);
// the two integers are not used. 0 when opened; -1 when it is not a
// DVD-Video disc, in which case the previous disc stays open.
long dvdreader_dvd_open(DvdReader& reader, char* path, int, int);
// table: 100 entries; entry 2*(i+1) holds the PGC count of title set i as
// an integer (i < 49), entry 0 the title-set count, the rest 0.
// numbers: 50 integers, numbers[i] the PGC count of title set i.
void dvdreader_get_all_variable(DvdReader& reader, void** table, int* numbers);
int dvdreader_get_titleset_num(DvdReader& reader);
// Selects the title set for the queries below; 0, or -1 (selection kept)
// when there is no such title set.
int dvdreader_set_titleset(DvdReader& reader, int titleSet);
int dvdreader_get_chapter_num(DvdReader& reader, int pgc);
double dvdreader_get_pgc_time(DvdReader& reader, int pgc);
// Chapter start and end within the PGC; 0, or -1 with both 0 when there is
// no such chapter.
int dvdreader_get_chapter_time(DvdReader& reader, int pgc, int chapter, double& start, double& end);
// The chapter's own length, its cells summed (not a difference of two
// sums, which can fall just short of a whole second); 0.0 when there is no
// such chapter.
double dvdreader_get_chapter_length(DvdReader& reader, int pgc, int chapter);
int dvdreader_get_sub_num(DvdReader& reader, int pgc);
// Names stay valid until the next name query.
char* dvdreader_get_sub_name(DvdReader& reader, int pgc, int stream);
int dvdreader_get_audio_num(DvdReader& reader, int pgc);
char* dvdreader_get_audio_name(DvdReader& reader, int pgc, int stream);
// One sentence per title set of the disc that could not be read (and so
// has no PGCs), naming it and its files; empty when every one reads.
std::vector<std::string> dvdreader_get_warnings(DvdReader& reader);
// The volume identifier the disc carries itself (an image or a device);
// empty for a folder.
std::string dvdreader_get_volume_id(DvdReader& reader);
void dvdreader_close_reader(DvdReader& reader);
