/*
 * Gathers a PGC's stream names into strings the caller owns, one loop serving both kinds through
 * the count and name functions passed in.
 */
#include "dvd/stream_names.h"

#include "dvd/dvdreader.h"
#include "platform/trace.h"

namespace {

// The names of one kind of stream of a PGC, each also passed to the trace.
std::vector<std::string> streamNames(DvdReader& reader, int titleSet, int pgc, int (*count)(DvdReader&, int),
                                     char* (*name)(DvdReader&, int, int), const char* trace)
{
    std::vector<std::string> names;
    // The count and name functions take only a PGC number, so the title set is selected first; it
    // stays selected afterwards.
    dvdreader_set_titleset(reader, titleSet);
    int n = count(reader, pgc);
    for (int i = 0; i < n; ++i) {
        const char* text = name(reader, pgc, i);
        // Copied at once, because the next name query replaces the text behind the pointer.
        names.push_back(text ? text : "");
        traceLine(2, trace, names.back().c_str());
    }
    return names;
}

} // namespace

std::vector<std::string> subtitleNames(DvdReader& reader, int titleSet, int pgc)
{
    // "None" takes position 0, so stream 1 sits at position 2, matching PgcEntry::subtitleChoice.
    std::vector<std::string> names{"None"};
    for (std::string& n : streamNames(reader, titleSet, pgc, dvdreader_get_sub_num, dvdreader_get_sub_name,
                                      "dvdreader_get_sub_name: %s\n"))
        names.push_back(std::move(n));
    return names;
}

std::vector<std::string> audioNames(DvdReader& reader, int titleSet, int pgc)
{
    return streamNames(reader, titleSet, pgc, dvdreader_get_audio_num, dvdreader_get_audio_name,
                       "dvdreader_get_audio_name: %s\n");
}
