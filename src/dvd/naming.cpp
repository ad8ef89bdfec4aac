/*
 * Renames rows of the title list and keeps the names they show equal to base name plus extension.
 * Both parts live in the title model and the list holds copies, so showOutputName has to follow a
 * change to either. A rename takes two steps: beginRename records the selected row, and
 * finishRename writes the new text through the recorded node, which must still exist by then.
 */
#include "dvd/naming.h"

#include "controls/tree_list_model.h"
#include "dvd/title_model.h"
#include "platform/text.h"
#include "profiles/profiles.h"

namespace {

// The base name a row converts to, or null for a row the model lacks.
char* baseNameOf(const TreeNode& node)
{
    PgcEntry* pgc = titleModel.pgc(node.titleSetIndex, node.pgcIndex);
    if (!pgc)
        return nullptr;
    // Level 1 is a PGC row and level 2 a chapter row. The pointer leads into the model's own
    // buffer, which is how finishRename changes the name.
    if (node.level == 1)
        return pgc->baseName;
    if (node.level == 2 && node.chapterIndex >= 0 && node.chapterIndex < pgc->chapterCount())
        return pgc->chapters[static_cast<size_t>(node.chapterIndex)].baseName;
    return nullptr;
}

const char* extensionOf(const TreeNode& node)
{
    TitleSetEntry* ts = titleModel.titleSet(node.titleSetIndex);
    return ts ? ts->extension : "";
}

void showOutputName(TreeListModel& list, TreeNode& node)
{
    const char* base = baseNameOf(node);
    if (!base)
        return;
    std::string name = std::string(base) + extensionOf(node);
    // Column n of the list is sub-item n - 1 of the node's record, and both copies have to change
    // together.
    node.record.setSubItem(kOutputNameColumn - 1, name);
    list.setCellText(list.rowOfNode(&node), kOutputNameColumn, name);
}

} // namespace

std::optional<RenameRequest> beginRename(const TreeListModel& list, const ProfileRecord& current)
{
    if (discLoaded != 1 || list.selectedRow() < 0)
        return std::nullopt;
    std::string extension = outputExtension(current.type);
    TreeNode* node = list.nodeAtRow(list.selectedRow());
    if (extension.empty() || !node || !baseNameOf(*node))
        return std::nullopt;
    RenameRequest request;
    request.row = list.selectedRow();
    request.node = node;
    request.caption = "Rename: " + std::string(baseNameOf(*node)) + extensionOf(*node);
    request.extensionLabel = extension;
    return request;
}

void finishRename(TreeListModel& list, const RenameRequest& request, const std::string& text)
{
    char* base = request.node ? baseNameOf(*request.node) : nullptr;
    if (!base || text.empty())
        return;
    // The extra byte is for the terminating zero.
    copyText(base, kMaxRenamedName + 1, text);
    showOutputName(list, *request.node);
}

void updateOutputExtensions(TreeListModel& list, const ProfileRecord& current, std::string& rememberedType)
{
    // The extensions change before the rows are redrawn, because showOutputName reads them from
    // the model. Title sets that are not loaded come back null and are skipped.
    for (int i = 0; i < kMaxTitleSets; ++i)
        if (TitleSetEntry* ts = titleModel.titleSet(i))
            copyText(ts->extension, current.ext);
    RootCursor cursor = list.firstRootCursor();
    while (!cursor.empty()) {
        TreeNode* root = list.nextRoot(cursor);
        showOutputName(list, *root);
        list.forEachDescendant(root, [&](TreeNode& chapter) { showOutputName(list, chapter); });
    }
    rememberedType = current.type;
}
