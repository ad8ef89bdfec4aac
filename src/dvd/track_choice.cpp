#include "dvd/track_choice.h"

#include "controls/tree_list_model.h"
#include "dvd/dvdreader.h"
#include "dvd/title_model.h"
#include "platform/trace.h"

namespace {

std::string nameOrEmpty(const char* name)
{
    return name ? name : "";
}

PgcEntry* selectedPgc(const TreeListModel& list)
{
    int row = list.selectedRow();
    TreeNode* node = row < 0 ? nullptr : list.nodeAtRow(row);
    return node ? titleModel.pgc(node->titleSetIndex, node->pgcIndex) : nullptr;
}

} // namespace

std::vector<std::string> subtitleNames(int titleSet, int pgc)
{
    std::vector<std::string> names{"None"};
    dvdreader_set_titleset(titleSet);
    int count = dvdreader_get_sub_num(pgc);
    for (int i = 0; i < count; ++i) {
        std::string name = nameOrEmpty(dvdreader_get_sub_name(pgc, i));
        traceLine(2, "dvdreader_get_sub_name: %s\n", name.c_str());
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> audioNames(int titleSet, int pgc)
{
    std::vector<std::string> names;
    dvdreader_set_titleset(titleSet);
    int count = dvdreader_get_audio_num(pgc);
    for (int i = 0; i < count; ++i) {
        std::string name = nameOrEmpty(dvdreader_get_audio_name(pgc, i));
        traceLine(2, "dvdreader_get_audio_name: %s\n", name.c_str());
        names.push_back(std::move(name));
    }
    return names;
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
