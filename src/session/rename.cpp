/*
 * Keeps three things in step: the base names in the title model, the extensions in its title sets
 * and the names the list rows show. A rename goes from beginRename() through renameRefusal() to
 * finishRename(), which changes one base name. A change of profile type replaces the extensions
 * instead and leaves the base names alone. Both paths end in showOutputName(), which joins the two
 * parts again from the model.
 */
#include "session/rename.h"

#include "conversion/output_file.h"
#include "platform/text.h"
#include "session/session.h"

#include <algorithm>

namespace {

// The base name a row converts to, or null for a row the model lacks.
char* baseNameOf(TitleModel& titles, const TreeNode& node)
{
    // The result points into the model itself, so finishRename() renames by writing through it.
    // Level 1 is a title row and level 2 a chapter row.
    PgcEntry* pgc = titles.pgc(node.titleSetIndex, node.pgcIndex);
    if (!pgc)
        return nullptr;
    if (node.level == 1)
        return pgc->baseName;
    if (node.level == 2 && node.chapterIndex >= 0 && node.chapterIndex < pgc->chapterCount())
        return pgc->chapters[static_cast<size_t>(node.chapterIndex)].baseName;
    return nullptr;
}

const char* extensionOf(const TitleModel& titles, const TreeNode& node)
{
    const TitleSetEntry* ts = titles.titleSet(node.titleSetIndex);
    return ts ? ts->extension : "";
}

void showOutputName(Session& session, TreeNode& node)
{
    TreeListModel& list = session.titleRows;
    const char* base = baseNameOf(session.disc.titles, node);
    if (!base)
        return;
    std::string name = std::string(base) + extensionOf(session.disc.titles, node);
    // The record's sub-items are numbered one lower than the list's columns: column 2 is sub-item
    // 1. Record and cell get the same text here.
    node.record.setSubItem(kOutputNameColumn - 1, name);
    list.setCellText(list.rowOfNode(&node), kOutputNameColumn, name);
}

} // namespace

std::optional<RenameRequest> beginRename(Session& session)
{
    const TreeListModel& list = session.titleRows;
    TitleModel& titles = session.disc.titles;
    if (session.disc.loaded != 1 || list.selectedRow() < 0)
        return std::nullopt;
    // This extension comes from the profile's type and is empty for an unknown one, which ends the
    // rename. The current name below takes its extension from the title set.
    std::string extension = outputExtension(session.profiles.current().type);
    TreeNode* node = list.nodeAtRow(list.selectedRow());
    const char* base = node ? baseNameOf(titles, *node) : nullptr;
    if (extension.empty() || !base)
        return std::nullopt;
    RenameRequest request;
    request.row = list.selectedRow();
    request.node = node;
    request.fileName = std::string(base) + extensionOf(titles, *node);
    request.caption = "Rename: " + request.fileName;
    request.extensionLabel = extension;
    return request;
}

std::string renameRefusal(const Session& session, const RenameRequest& request, const std::string& text,
                          const std::string& folder)
{
    const std::string extension = request.node ? extensionOf(session.disc.titles, *request.node) : "";
    return outputNameRefusal(text, extension, folder);
}

std::string outputNameRefusal(const std::string& baseName, const std::string& extension, const std::string& folder)
{
    if (baseName.find('/') != std::string::npos)
        return "A file name cannot contain \"/\". Please choose another name.";
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // count as a control character.
    if (std::any_of(baseName.begin(), baseName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "A file name cannot contain control characters. Please choose another name.";
    if (baseName == "." || baseName == "..")
        return "\".\" and \"..\" are not file names. Please choose another name.";
    const std::string name = baseName + extension;
    // The limit is in bytes and includes the extension: with a limit of 255, ".mp4" leaves 251
    // bytes for the base name, fewer characters if some are accented.
    const size_t limit = maxFileNameBytes(folder);
    if (name.size() > limit)
        return name + " is " + std::to_string(name.size()) + " bytes long; the output folder holds names of at most " +
               std::to_string(limit) + " bytes. Please choose a shorter name.";
    return {};
}

void finishRename(Session& session, const RenameRequest& request, const std::string& text)
{
    char* base = request.node ? baseNameOf(session.disc.titles, *request.node) : nullptr;
    // An empty text leaves the old name in place.
    if (!base || text.empty())
        return;
    // The size passed counts the terminating zero: 260 bytes for 259 characters.
    copyText(base, kMaxRenamedName + 1, text);
    showOutputName(session, *request.node);
}

void updateOutputExtensions(Session& session)
{
    const ProfileRecord& current = session.profiles.current();
    // The sets come before the rows, because showOutputName() reads each extension from its title
    // set. Positions without a set are skipped.
    for (int i = 0; i < kMaxTitleSets; ++i)
        if (TitleSetEntry* ts = session.disc.titles.titleSet(i))
            copyText(ts->extension, current.ext);
    TreeListModel& list = session.titleRows;
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        showOutputName(session, *root);
        list.forEachDescendant(root, [&](TreeNode& chapter) { showOutputName(session, chapter); });
    }
    session.rememberedType = current.type;
}

void profileChanged(Session& session, int index)
{
    if (index < 0 || index >= session.profiles.count)
        return;
    // Set before the comparison, since current() and updateOutputExtensions() both go by this
    // position. Between two profiles of the same type the rows stay as they are.
    session.profiles.currentProfile = index;
    if (!equalsNoCase(session.profiles.current().type, session.rememberedType))
        updateOutputExtensions(session);
}
