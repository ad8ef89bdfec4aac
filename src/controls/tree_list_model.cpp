/*
 * Keeps two structures in step: the forest of nodes and the flat list of visible rows. A node's
 * `collapsed` flag decides whether its children have rows, so the code that shows or hides
 * children changes flag and rows together. Callers name a row, and the structural operations then
 * call insertRow or deleteRow, which shift the selection and tell the observer, and renumber the
 * rows afterwards. Checks are written to the records first and reach the child rows when these are
 * rebuilt.
 */
#include "controls/tree_list_model.h"

#include <algorithm>
#include <functional>

void RowRecord::setSubItem(size_t index, std::string value)
{
    // A gap is filled with empty texts: index 2 on an empty array makes three entries, the first
    // two empty.
    if (subItems.size() <= index)
        subItems.resize(index + 1);
    subItems[index] = std::move(value);
}

int iconFor(const TreeNode& node)
{
    if (node.record.imageIndex != -1)
        return node.record.imageIndex;
    if (!node.hasChildren())
        return kImageDocument;
    return node.collapsed ? kImageClosedFolder : kImageOpenFolder;
}

const std::string& ListRow::cell(size_t column) const
{
    // A reference is returned, so the empty text has to outlive the call.
    static const std::string none;
    return column < cells.size() ? cells[column] : none;
}

// A new root comes last in pre-order, so its row goes at the end and no other row moves.
TreeNode* TreeListModel::insertRoot(RowRecord record)
{
    auto node = std::make_unique<TreeNode>();
    node->record = std::move(record);
    TreeNode* added = node.get();
    roots_.push_back(std::move(node));
    insertRow(rowCount(), added);
    renumberRows();
    return added;
}

// The parent may itself be hidden: rowOfNode then gives -1 and the observer hears nothing.
TreeNode* TreeListModel::insertChild(TreeNode* parent, RowRecord record)
{
    if (!parent)
        return nullptr;
    // Children shown under the parent would be left without rows once it is
    // marked collapsed: hide them properly first.
    if (!parent->collapsed && parent->hasChildren())
        collapseNode(parent);
    auto node = std::make_unique<TreeNode>();
    node->record = std::move(record);
    node->parent = parent;
    node->indent = parent->indent + 1;
    TreeNode* added = node.get();
    parent->children.push_back(std::move(node));
    // A node with hidden children must be marked collapsed, else rowOfNode would count rows that
    // do not exist.
    parent->collapsed = 1;
    if (int row = rowOfNode(parent); row >= 0)
        notifyChanged(row);
    return added;
}

void TreeListModel::deleteAll()
{
    suspendRedraw();
    // The first root is at row 0 whenever a pass starts, as the pass before removed the former
    // first root with its visible rows.
    for (size_t n = roots_.size(); n > 0; --n)
        deleteNode(roots_.front().get(), 0);
    selectRow(-1);
    resumeRedraw();
}

void TreeListModel::deleteNode(TreeNode* node, int row)
{
    if (!node || !validRow(row) || rows_[static_cast<size_t>(row)].node != node)
        return;
    suspendRedraw();
    deleteRow(row);
    // With the node's own row gone, its first child has moved up to `row`, which is where
    // hideSubtree must start. Both steps need the node alive, so it is destroyed after them.
    hideSubtree(node, row);
    auto& siblings = siblingsOf(node);
    std::erase_if(siblings, [node](const std::unique_ptr<TreeNode>& n) { return n.get() == node; });
    renumberRows();
    // With five rows, deleting a childless node at row 4 leaves rows 0 to 3, so row 3 is selected;
    // deleting one at row 2 selects the new row 2.
    if (row == 0)
        selectRow(-1);
    else
        selectRow(validRow(row) ? row : row - 1);
    resumeRedraw();
}

// One level is enough: children that have children of their own were marked collapsed when they
// were hidden or filled. A node at row 2 with three children gets them at rows 3, 4 and 5, and 5
// is returned.
int TreeListModel::expandNode(TreeNode* node, int row)
{
    if (!node || !validRow(row) || rows_[static_cast<size_t>(row)].node != node) {
        renumberRows();
        return row;
    }
    int last = row;
    if (node->hasChildren() && node->collapsed) {
        suspendRedraw();
        rows_[static_cast<size_t>(row)].indent = node->indent;
        node->collapsed = 0;
        for (auto& child : node->children)
            insertRow(++last, child.get());
        notifyChanged(row);
        resumeRedraw();
    }
    renumberRows();
    return last;
}

void TreeListModel::hideSubtree(TreeNode* node, int firstChildRow)
{
    if (!node || node->collapsed || !node->hasChildren())
        return;
    // A row that does not hold the first child would make this delete other
    // nodes' rows.
    if (!validRow(firstChildRow) ||
        rows_[static_cast<size_t>(firstChildRow)].node != node->children.front().get())
        return;
    node->collapsed = 1;
    // `firstChildRow` stays the same throughout: the child's own visible descendants go first,
    // then its row, and the next child slides into that place.
    for (auto& child : node->children) {
        hideSubtree(child.get(), firstChildRow + 1);
        deleteRow(firstChildRow);
    }
}

void TreeListModel::collapseNode(TreeNode* node)
{
    if (!node || !node->hasChildren())
        return;
    // The row is counted afresh rather than read from rowIndex, which is stale for a hidden node.
    int row = rowOfNode(node);
    if (row < 0)
        return;
    suspendRedraw();
    hideSubtree(node, row + 1);
    renumberRows();
    notifyChanged(row);
    resumeRedraw();
}

void TreeListModel::expandSubtree(TreeNode* node, int& last)
{
    if (!node || !node->hasChildren())
        return;
    // The row is looked up for each node because expanding an earlier sibling pushes the later
    // ones down.
    last = expandNode(node, rowOfNode(node));
    for (auto& child : node->children)
        expandSubtree(child.get(), last);
}

void TreeListModel::pressCheckBox(int row)
{
    TreeNode* node = nodeAtRow(row);
    if (!node)
        return;
    toggleCheck(row);
    // The flag is read after the flip, so the descendants take the node's new state.
    setCheckCascade(row, node->record.isChecked);
}

void TreeListModel::toggleCheck(int row)
{
    TreeNode* node = nodeAtRow(row);
    if (!node)
        return;
    setRowChecked(row, !rows_[static_cast<size_t>(row)].checked);
    node->record.isChecked = node->record.isChecked ? 0 : 1;
}

void TreeListModel::setCheckCascade(int row, int value)
{
    TreeNode* node = nodeAtRow(row);
    if (!node)
        return;
    suspendRedraw();
    // The records must change before the rebuild, since the new child rows copy their checks from
    // them.
    setDescendantChecks(node, value);
    rebuildChildRows(node);
    // Ancestors are unticked for either value. A node with a row has visible ancestors, so their
    // rowIndex can be used.
    for (TreeNode* a = node->parent; a; a = a->parent) {
        a->record.isChecked = 0;
        setRowChecked(a->rowIndex, false);
    }
    resumeRedraw();
}

void TreeListModel::setAllChecks(int value)
{
    suspendRedraw();
    for (auto& root : roots_) {
        root->record.isChecked = value;
        setRowChecked(root->rowIndex, value != 0);
        setDescendantChecks(root.get(), value);
        rebuildChildRows(root.get());
    }
    resumeRedraw();
}

// Child rows are copies: rebuilding them shows the records' new checks. A
// selected child row that is shown again stays selected.
void TreeListModel::rebuildChildRows(TreeNode* node)
{
    if (node->collapsed)
        return;
    // Collapsing clears a selection among the child rows, so the node is remembered first. Deeper
    // levels come back collapsed; a node selected there has no row now and the selection stays
    // empty.
    TreeNode* selected = nodeAtRow(selected_);
    collapseNode(node);
    expandNode(node, rowOfNode(node));
    if (selected && selected_ < 0)
        selectRow(rowOfNode(selected));
}

void TreeListModel::setDescendantChecks(TreeNode* node, int value)
{
    forEachDescendant(node, [value](TreeNode& d) { d.record.isChecked = value; });
}

RootCursor TreeListModel::firstRootCursor() const
{
    return RootCursor{0, roots_.size()};
}

TreeNode* TreeListModel::nextRoot(RootCursor& cursor) const
{
    // The second test covers a root list that became shorter after the cursor was made.
    if (cursor.empty() || cursor.position >= roots_.size())
        return nullptr;
    return roots_[cursor.position++].get();
}

TreeNode* TreeListModel::nextNode(TreeNode* top, TreeNode* current) const
{
    if (!top || !current || !isInSubtree(top, current))
        return current;
    if (current->hasChildren())
        return current->children.front().get();
    // Climbs until some level has a next sibling, without looking at the siblings of `top`. With T
    // holding A and B, and A holding C, the order is T, A, C, B; after C the climb reaches A and
    // finds B.
    for (TreeNode* n = current; n != top; n = n->parent) {
        const auto& siblings = n->parent->children;
        auto at = std::find_if(siblings.begin(), siblings.end(),
                               [n](const std::unique_ptr<TreeNode>& s) { return s.get() == n; });
        if (at != siblings.end() && std::next(at) != siblings.end())
            return std::next(at)->get();
    }
    return current;
}

bool TreeListModel::isInSubtree(const TreeNode* top, const TreeNode* node) const
{
    for (const TreeNode* n = node; n; n = n->parent)
        if (n == top)
            return true;
    return false;
}

// Counts nodes in pre-order, skipping the children of collapsed ones, so the count matches the row
// list. A hidden or null node is never met and gives -1.
int TreeListModel::rowOfNode(const TreeNode* node) const
{
    int position = 0;
    std::function<bool(const TreeNode&)> walk = [&](const TreeNode& n) {
        if (&n == node)
            return true;
        ++position;
        if (!n.collapsed)
            for (const auto& child : n.children)
                if (walk(*child))
                    return true;
        return false;
    };
    for (const auto& root : roots_)
        if (walk(*root))
            return position;
    return -1;
}

TreeNode* TreeListModel::nodeAtRow(int row) const
{
    return validRow(row) ? rows_[static_cast<size_t>(row)].node : nullptr;
}

void TreeListModel::selectRow(int row)
{
    int selected = validRow(row) ? row : -1;
    if (selected == selected_)
        return;
    selected_ = selected;
    if (observer_)
        observer_->selectionChanged(selected_);
}

void TreeListModel::setCellText(int row, size_t column, std::string text)
{
    if (!validRow(row))
        return;
    auto& cells = rows_[static_cast<size_t>(row)].cells;
    if (cells.size() <= column)
        cells.resize(column + 1);
    // Just the row's copy changes; a row inserted later for the same node takes its texts from the
    // record again.
    cells[column] = std::move(text);
    notifyChanged(row);
}

void TreeListModel::setRowIcon(int row, int icon)
{
    if (validRow(row))
        rows_[static_cast<size_t>(row)].icon = icon;
}

void TreeListModel::setPopupTarget(PopupTarget* target, int message)
{
    popupTarget_ = target;
    popupMessage_ = message;
}

void TreeListModel::notifyPopup(TreeNode& node)
{
    if (popupTarget_)
        popupTarget_->popupOpening(popupMessage_, node);
}

void TreeListModel::suspendRedraw()
{
    if (redrawSuspensions_++ == 0 && observer_)
        observer_->redrawSuspended();
}

void TreeListModel::resumeRedraw()
{
    // A resume without a matching suspend is ignored, so the count cannot go below zero.
    if (redrawSuspensions_ > 0 && --redrawSuspensions_ == 0 && observer_)
        observer_->redrawResumed();
}

void TreeListModel::renumberRows()
{
    for (size_t r = 0; r < rows_.size(); ++r)
        rows_[r].node->rowIndex = static_cast<int>(r);
}

// `row` must lie in 0..rowCount(). The rowIndex values from there on are out of date until the
// caller runs renumberRows.
void TreeListModel::insertRow(int row, TreeNode* node)
{
    ListRow added;
    added.cells.push_back(node->record.text);
    added.cells.insert(added.cells.end(), node->record.subItems.begin(), node->record.subItems.end());
    added.checked = node->record.isChecked != 0;
    added.icon = iconFor(*node);
    added.indent = node->indent;
    added.node = node;
    rows_.insert(rows_.begin() + row, std::move(added));
    // The selection stays with its row, as in a list view.
    if (selected_ >= row)
        ++selected_;
    if (observer_)
        observer_->rowInserted(row);
}

void TreeListModel::deleteRow(int row)
{
    rows_.erase(rows_.begin() + row);
    if (observer_)
        observer_->rowDeleted(row);
    if (selected_ == row)
        selectRow(-1);
    else if (selected_ > row)
        --selected_;
}

void TreeListModel::setRowChecked(int row, bool checked)
{
    if (!validRow(row))
        return;
    rows_[static_cast<size_t>(row)].checked = checked;
    notifyChanged(row);
}

void TreeListModel::notifyChanged(int row)
{
    if (observer_)
        observer_->rowChanged(row);
}

std::vector<std::unique_ptr<TreeNode>>& TreeListModel::siblingsOf(TreeNode* node)
{
    return node->parent ? node->parent->children : roots_;
}
