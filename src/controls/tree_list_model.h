// The checkable tree list without drawing: a forest of TreeNodes, each owning
// its RowRecord, and the visible row list that stands in for the list view
// (one row per node whose ancestors are all expanded, in pre-order, holding
// copies of the texts, a check state, an icon and the node it shows).
//
// The model owns every node, record and row; nodes are created only by
// insertRoot/insertChild and live until deleteNode/deleteAll or the model
// goes. A view (the tree-list widget) registers a TreeListObserver to learn
// of inserted, deleted and changed rows, of the selection and of redraw
// suspension; it draws from row() and calls the operations on input.
//
// User-interface thread only, except the walks (firstRootCursor, nextRoot,
// nextNode, isInSubtree, recordOf), which the conversion worker runs while
// nothing changes the tree; they keep no state between calls.
// Rows are 0-based; a row that does not exist changes nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct RowRecord {
    std::string text;                  // column 0
    std::vector<std::string> subItems; // entry j is column j + 1
    int isChecked = 0;
    int imageIndex = -1; // -1: the default rule of iconFor

    // Writes subItems[index], growing the array as needed.
    void setSubItem(size_t index, std::string value);
};

struct TreeNode {
    std::vector<std::unique_ptr<TreeNode>> children;
    TreeNode* parent = nullptr;
    RowRecord record;
    int collapsed = 0;
    int rowIndex = -1; // exact while the node is visible, stale while hidden
    int indent = 1;    // 1 for a root

    // Tags the owner of the list stores; the model never reads them.
    int titleSetIndex = -1;
    int chapterIndex = -1;
    int pgcIndex = -1;
    int level = -1; // 1 title row, 2 chapter row

    bool hasChildren() const { return !children.empty(); }
};

// The title list's image list.
enum TreeImage : int {
    kImageOpenFolder = 0,
    kImageClosedFolder = 1,
    kImageDocument = 2,
    kImageWasteBin = 3,
    kImageGlobe = 4,
    kImageTitleRow = 5,
    kImageChapterRow = 6,
};

// The record's imageIndex, else open folder (expanded node with children),
// closed folder (collapsed node with children) or document (no children).
int iconFor(const TreeNode& node);

// Sent to the main window when a press lands on a row, and to the popup
// target before the popup menu opens over a row.
inline constexpr int kRowClickMessage = 2025;
inline constexpr int kPopupMessage = 2026;

// One row of the list: what the list view would hold.
struct ListRow {
    std::vector<std::string> cells; // copies; cells[0] is column 0
    bool checked = false;
    int icon = kImageDocument;
    int indent = 1;
    TreeNode* node = nullptr;

    // The cell's text, empty for a column the row has no text for.
    const std::string& cell(size_t column) const;
};

class TreeListObserver {
public:
    virtual ~TreeListObserver() = default;
    virtual void rowInserted(int /*row*/) {}
    virtual void rowDeleted(int /*row*/) {}
    // A cell text, the check box or the indent of the row changed.
    virtual void rowChanged(int /*row*/) {}
    // The selected row changed other than by moving with its row (-1: none).
    virtual void selectionChanged(int /*row*/) {}
    // Around changes of several rows; the view repaints on resume.
    virtual void redrawSuspended() {}
    virtual void redrawResumed() {}
};

// Told before the popup menu opens over a row.
class PopupTarget {
public:
    virtual ~PopupTarget() = default;
    virtual void popupOpening(int message, TreeNode& node) = 0;
};

// A position in the root list; empty after the last root.
struct RootCursor {
    size_t position = 0;
    size_t end = 0;

    bool empty() const { return position >= end; }
};

class TreeListModel {
public:
    TreeListModel() = default;
    TreeListModel(const TreeListModel&) = delete;
    TreeListModel& operator=(const TreeListModel&) = delete;

    void setObserver(TreeListObserver* observer) { observer_ = observer; }

    TreeNode* insertRoot(RowRecord record);
    // No row is made; the parent comes out collapsed. Null for a null parent.
    TreeNode* insertChild(TreeNode* parent, RowRecord record);
    void deleteAll();
    // Deletes the node's row and those of its visible descendants, destroys
    // the subtree and moves the selection to the row that took its place (or
    // the one above); deleting row 0 leaves no selection. Nothing when `row`
    // does not show `node`.
    void deleteNode(TreeNode* node, int row);

    // Shows the direct children of a collapsed node below `row` (the node's
    // own row) and returns the last row shown, else `row`.
    int expandNode(TreeNode* node, int row);
    // Hides the visible descendants whose rows start at `firstChildRow` and
    // marks every node with children in the subtree collapsed.
    void hideSubtree(TreeNode* node, int firstChildRow);
    void collapseNode(TreeNode* node);
    // Expands the whole subtree; `last` is the last row shown by the deepest
    // expansion (unchanged for a node without children).
    void expandSubtree(TreeNode* node, int& last);

    // Check rules. A press on the check box: flip, then cascade.
    void pressCheckBox(int row);
    // Space: flip the row's box and its node's flag, nothing else.
    void toggleCheck(int row);
    // Sets every descendant, rebuilds the child rows of an expanded node and
    // unticks every ancestor. A selected row that is still shown afterwards
    // stays selected.
    void setCheckCascade(int row, int value);
    void setAllChecks(int value);

    // Walks over all nodes, hidden ones included.
    RootCursor firstRootCursor() const;
    TreeNode* nextRoot(RootCursor& cursor) const;
    // Pre-order successor of `current` in `top`'s subtree; `current` itself
    // when it is the last one or outside the subtree.
    TreeNode* nextNode(TreeNode* top, TreeNode* current) const;
    bool isInSubtree(const TreeNode* top, const TreeNode* node) const;
    // Calls visit(node) for every descendant of `top` in pre-order.
    template <class Visit>
    void forEachDescendant(TreeNode* top, Visit visit) const;

    int rowOfNode(const TreeNode* node) const;
    TreeNode* nodeAtRow(int row) const;
    RowRecord& recordOf(TreeNode* node) const { return node->record; }

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const ListRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    size_t rootCount() const { return roots_.size(); }

    int selectedRow() const { return selected_; }
    // -1 clears the selection.
    void selectRow(int row);

    void setCellText(int row, size_t column, std::string text);
    // The icon the view found for the row while drawing; no notice.
    void setRowIcon(int row, int icon);

    void setPopupTarget(PopupTarget* target, int message);
    // The view calls this just before the popup menu opens over a row.
    void notifyPopup(TreeNode& node);

    // Redraw suspension, nestable; the observer hears the outermost pair.
    void suspendRedraw();
    void resumeRedraw();

    void renumberRows();

private:
    bool validRow(int row) const { return row >= 0 && row < rowCount(); }
    void insertRow(int row, TreeNode* node);
    void deleteRow(int row);
    void setRowChecked(int row, bool checked);
    void rebuildChildRows(TreeNode* node);
    void setDescendantChecks(TreeNode* node, int value);
    void notifyChanged(int row);
    std::vector<std::unique_ptr<TreeNode>>& siblingsOf(TreeNode* node);

    std::vector<std::unique_ptr<TreeNode>> roots_;
    std::vector<ListRow> rows_;
    int selected_ = -1;
    int redrawSuspensions_ = 0;
    TreeListObserver* observer_ = nullptr;
    PopupTarget* popupTarget_ = nullptr;
    int popupMessage_ = 0;
};

template <class Visit>
void TreeListModel::forEachDescendant(TreeNode* top, Visit visit) const
{
    for (TreeNode* r = top;;) {
        TreeNode* s = nextNode(top, r);
        if (s == r || !isInSubtree(top, s))
            return;
        visit(*s);
        r = s;
    }
}
