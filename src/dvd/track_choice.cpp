/*
 * Fills the subtitle and audio lists of one PGC from the names dvdreader reports, and keeps the
 * chosen entries in that PGC's entry of titleModel. Choices are stored as list positions, so a
 * refill can show them again; a selection change writes to whichever PGC the tree has selected.
 */
#include "dvd/track_choice.h"

#include "controls/tree_list_model.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/trace.h"

namespace {

std::string nameOrEmpty(const char* name)
{
    // A std::string must not be built from a null pointer.
    return name ? name : "";
}

PgcEntry* selectedPgc(const TreeListModel& list)
{
    // A negative row means no selection; like a row without a node it gives null, and the callers
    // then store nothing.
    int row = list.selectedRow();
    TreeNode* node = row < 0 ? nullptr : list.nodeAtRow(row);
    return node ? titleModel.pgc(node->titleSetIndex, node->pgcIndex) : nullptr;
}

} // namespace

namespace {

// The names of one kind of stream of a PGC, each also passed to the trace.
std::vector<std::string> streamNames(int titleSet, int pgc, int (*count)(int), char* (*name)(int, int),
                                     const char* trace)
{
    std::vector<std::string> names;
    // Must come first: the count and name calls below take only the PGC number.
    dvdreader_set_titleset(titleSet);
    int n = count(pgc);
    for (int i = 0; i < n; ++i) {
        names.push_back(nameOrEmpty(name(pgc, i)));
        traceLine(2, trace, names.back().c_str());
    }
    return names;
}

} // namespace

std::vector<std::string> subtitleNames(int titleSet, int pgc)
{
    // This entry shifts the streams by one: subtitle stream 0 sits at position 1, while audio
    // stream 0 sits at position 0.
    std::vector<std::string> names{"None"};
    for (std::string& n : streamNames(titleSet, pgc, dvdreader_get_sub_num, dvdreader_get_sub_name,
                                      "dvdreader_get_sub_name: %s\n"))
        names.push_back(std::move(n));
    return names;
}

std::vector<std::string> audioNames(int titleSet, int pgc)
{
    return streamNames(titleSet, pgc, dvdreader_get_audio_num, dvdreader_get_audio_name,
                       "dvdreader_get_audio_name: %s\n");
}

void fillTrackLists(TrackLists& lists, int titleSet, int pgc)
{
    if (titleSet >= dvdreader_get_titleset_num())
        return;
    const PgcEntry* entry = titleModel.pgc(titleSet, pgc);
    lists.showSubtitles(subtitleNames(titleSet, pgc), entry ? entry->subtitleChoice : 0);
    lists.showAudio(audioNames(titleSet, pgc), entry ? entry->audioChoice : 0);
}

void audioSelectionChanged(const TreeListModel& list, int position)
{
    if (PgcEntry* pgc = selectedPgc(list))
        pgc->audioChoice = position;
}

void subtitleSelectionChanged(const TreeListModel& list, int position)
{
    if (PgcEntry* pgc = selectedPgc(list))
        pgc->subtitleChoice = position;
}
