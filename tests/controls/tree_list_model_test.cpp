/*
 * Tests of a tree list model that keeps a tree of nodes and a flat list of the rows now showing.
 * SmallTree fills a model with named nodes and turns its rows and checks into short strings. A
 * table of cases runs operations on a fresh tree, then compares both strings and the selection,
 * and checks that rows and nodes still agree. The separate tests below cover the walk functions,
 * the copying of record texts into rows, insertion, icons, and the order in which an observer
 * hears of changes.
 */
#include "controls/tree_list_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Three titles as the main window fills them (every row ticked, titles with
// chapters collapsed), plus one grandchild to show the deeper rules:
//   T1: c11 c12    T2 (no chapters)    T3: c31 c32 (g321) c33
struct SmallTree {
    TreeListModel model;
    // Names lead to nodes inside the model. Deleting through the model does not update this map,
    // so a name must not be used once its node is deleted.
    std::map<std::string, TreeNode*> nodes;

    SmallTree()
    {
        add(nullptr, "T1");
        add("T1", "c11");
        add("T1", "c12");
        add(nullptr, "T2");
        add(nullptr, "T3");
        add("T3", "c31");
        add("T3", "c32");
        add("c32", "g321");
        add("T3", "c33");
    }

    // Parents must be added before their children, since nodes.at throws for an unknown name.
    // Names must be unique too: a second node of the same name would replace the first in the map.
    void add(const char* parent, const std::string& name)
    {
        RowRecord record;
        record.text = name;
        // Sub-item 1 shows up as cell 2 of a row: cell 0 holds the record's text and cell 1 is
        // sub-item 0, left empty here.
        record.setSubItem(1, name + ".mp4");
        record.isChecked = 1;
        nodes[name] = parent ? model.insertChild(nodes.at(parent), record) : model.insertRoot(record);
    }

    TreeNode* operator[](const std::string& name) const { return nodes.at(name); }
    // Gives -1 for a node that no row shows, so callers expand its ancestors first.
    int rowOf(const std::string& name) const { return model.rowOfNode(nodes.at(name)); }

    // "T1[x] .c11[ ]": one entry per row, a dot per level below the roots.
    std::string rows() const
    {
        std::string out;
        for (int r = 0; r < model.rowCount(); ++r) {
            const ListRow& row = model.row(r);
            // A root has indent 1, hence the minus one: g321 at indent 3 gets two dots.
            out += (r ? " " : "") + std::string(static_cast<size_t>(row.indent - 1), '.') + row.cell(0) +
                   (row.checked ? "[x]" : "[ ]");
        }
        return out;
    }

    // Every node's isChecked in walk order, hidden nodes included.
    std::string checks() const
    {
        std::string out;
        RootCursor cursor = model.firstRootCursor();
        while (TreeNode* q = model.nextRoot(cursor)) {
            out += std::to_string(q->record.isChecked);
            model.forEachDescendant(q, [&](TreeNode& s) { out += std::to_string(s.record.isChecked); });
            // The space ends each title's group, the last one too, so a full tree gives "111 1
            // 11111 " and an empty model gives "".
            out += " ";
        }
        return out;
    }

    // The rows are the visible pre-order walk and rowIndex is exact for each.
    void expectConsistentRows() const
    {
        std::vector<const TreeNode*> visible;
        // Computes the expected order from the tree alone, without the model's rows, so that a
        // mistake in the rows cannot hide itself. It is a std::function because the lambda has to
        // call itself.
        std::function<void(const TreeNode&)> walk = [&](const TreeNode& n) {
            visible.push_back(&n);
            if (!n.collapsed)
                for (const auto& c : n.children)
                    walk(*c);
        };
        RootCursor cursor = model.firstRootCursor();
        while (TreeNode* q = model.nextRoot(cursor))
            walk(*q);
        // This has to stop the check on a mismatch, as the loop below indexes visible by row
        // number.
        ASSERT_EQ(visible.size(), static_cast<size_t>(model.rowCount()));
        for (int r = 0; r < model.rowCount(); ++r) {
            EXPECT_EQ(model.nodeAtRow(r), visible[static_cast<size_t>(r)]) << "row " << r;
            EXPECT_EQ(model.nodeAtRow(r)->rowIndex, r);
            EXPECT_EQ(model.rowOfNode(model.nodeAtRow(r)), r);
        }
    }
};

// One sequence of operations and the state it must leave. A selected value of -1 means that no row
// is selected.
struct OperationCase {
    const char* name;
    std::function<void(SmallTree&)> operations;
    const char* rows;
    const char* checks; // per title: the title, then its subtree in walk order
    int selected;
};

// Looks the row up at the moment of the call, because earlier expansions and deletions move
// titles; expandNode does nothing if the row does not show the node.
void expandTitle(SmallTree& t, const char* title) { t.model.expandNode(t[title], t.rowOf(title)); }

const OperationCase kOperationCases[] = {
    {"FilledOneTickedRowPerTitle", [](SmallTree&) {}, "T1[x] T2[x] T3[x]", "111 1 11111 ", -1},
    {"ExpandShowsDirectChildrenOnly", [](SmallTree& t) { expandTitle(t, "T3"); },
     "T1[x] T2[x] T3[x] .c31[x] .c32[x] .c33[x]", "111 1 11111 ", -1},
    {"ExpandSubtreeShowsGrandchildren",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         EXPECT_EQ(last, 5);
     },
     "T1[x] T2[x] T3[x] .c31[x] .c32[x] ..g321[x] .c33[x]", "111 1 11111 ", -1},
    {"CollapseHidesTheSubtreeAndCollapsesItsInnerNodes",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         // Collapsing T3 also marks c32 collapsed, so the second expansion shows c32 without g321.
         t.model.collapseNode(t["T3"]);
         EXPECT_EQ(t.model.rowOfNode(t["g321"]), -1);
         expandTitle(t, "T3");
     },
     "T1[x] T2[x] T3[x] .c31[x] .c32[x] .c33[x]", "111 1 11111 ", -1},
    {"CheckPressOnAChapterUnticksItsTitle",
     [](SmallTree& t) {
         expandTitle(t, "T1");
         // Only the path upwards follows the press: c11 and T1 become 0 while the sibling c12
         // stays 1, which gives "001".
         t.model.pressCheckBox(t.rowOf("c11"));
     },
     "T1[ ] .c11[ ] .c12[x] T2[x] T3[x]", "001 1 11111 ", -1},
    {"CheckPressOnAGrandchildUnticksEveryAncestor",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         // The change climbs from g321 through c32 to T3, and c31 and c33 keep their ticks:
         // "01001".
         t.model.pressCheckBox(t.rowOf("g321"));
     },
     "T1[x] T2[x] T3[ ] .c31[x] .c32[ ] ..g321[ ] .c33[x]", "111 1 01001 ", -1},
    {"CheckPressOnACollapsedTitleReachesHiddenChapters",
     [](SmallTree& t) {
         t.model.pressCheckBox(t.rowOf("T3"));
         // The expansion comes after the press, so the new rows show that the hidden records were
         // changed.
         expandTitle(t, "T3");
     },
     "T1[x] T2[x] T3[ ] .c31[ ] .c32[ ] .c33[ ]", "111 1 00000 ", -1},
    {"CheckPressOnAnExpandedTitleRebuildsItsChildRows",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         // The rebuild brings back direct children only, so g321 loses its row although its record
         // is unticked like the others.
         t.model.pressCheckBox(t.rowOf("T3"));
     },
     "T1[x] T2[x] T3[ ] .c31[ ] .c32[ ] .c33[ ]", "111 1 00000 ", -1},
    {"SpaceFlipsTheTitleOnly",
     [](SmallTree& t) {
         expandTitle(t, "T1");
         // Unlike pressCheckBox, this touches neither descendants nor ancestors.
         t.model.toggleCheck(t.rowOf("T1"));
     },
     "T1[ ] .c11[x] .c12[x] T2[x] T3[x]", "011 1 11111 ", -1},
    {"UncheckAllReachesEveryNodeAndShownRow",
     [](SmallTree& t) {
         expandTitle(t, "T1");
         t.model.setAllChecks(0);
     },
     "T1[ ] .c11[ ] .c12[ ] T2[ ] T3[ ]", "000 0 00000 ", -1},
    {"CheckAllAfterAChapterPress",
     [](SmallTree& t) {
         expandTitle(t, "T1");
         t.model.pressCheckBox(t.rowOf("c12"));
         t.model.setAllChecks(1);
     },
     "T1[x] .c11[x] .c12[x] T2[x] T3[x]", "111 1 11111 ", -1},
    {"CheckAllAndACascadeKeepTheSelectedChapterRow",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         // With the subtree expanded, T1 to c33 fill rows 0 to 6 and c33 is row 6.
         t.model.selectRow(t.rowOf("c33"));
         t.model.setAllChecks(0);
         // The cascade sets the descendants but not T3 itself, hence "01111". It also drops the
         // row of g321, so c33 moves from row 6 to 5 and the selection has to move with it.
         t.model.setCheckCascade(t.rowOf("T3"), 1);
     },
     "T1[ ] T2[ ] T3[ ] .c31[x] .c32[x] .c33[x]", "000 0 01111 ", 5},
    {"DeletingRow0LeavesNoSelection",
     [](SmallTree& t) {
         t.model.selectRow(0);
         // Row 0 is the exception to the next cases: T2 moves into it, yet nothing becomes
         // selected.
         t.model.deleteNode(t["T1"], 0);
     },
     "T2[x] T3[x]", "1 11111 ", -1},
    {"DeletingAMiddleRowSelectsTheRowThatMovedIn",
     [](SmallTree& t) {
         expandTitle(t, "T1");
         t.model.selectRow(1);
         t.model.deleteNode(t["c11"], 1);
     },
     "T1[x] .c12[x] T2[x] T3[x]", "11 1 11111 ", 1},
    {"DeletingTheLastRowSelectsTheOneAbove",
     [](SmallTree& t) {
         expandTitle(t, "T3");
         // Nothing was selected before, so the deletion itself picks row 4, the one above the
         // removed row 5.
         t.model.deleteNode(t["c33"], 5);
     },
     "T1[x] T2[x] T3[x] .c31[x] .c32[x]", "111 1 1111 ", 4},
    {"DeletingAnExpandedTitleRemovesItsShownDescendants",
     [](SmallTree& t) {
         int last = 0;
         t.model.expandSubtree(t["T3"], last);
         expandTitle(t, "T1");
         t.model.deleteNode(t["T1"], 0);
         // Deleting T1 took its two chapter rows along, so T2 is now row 0 and T3 row 1. Removing
         // T3 then leaves no row 1, and the selection falls back to 0.
         t.model.deleteNode(t["T3"], 1);
     },
     "T2[x]", "1 ", 0},
    {"DeleteWithARowThatDoesNotShowTheNodeChangesNothing",
     [](SmallTree& t) { t.model.deleteNode(t["T1"], 1); }, "T1[x] T2[x] T3[x]", "111 1 11111 ", -1},
    {"ExpandWithARowThatDoesNotShowTheNodeChangesNothing",
     [](SmallTree& t) { EXPECT_EQ(t.model.expandNode(t["T3"], 0), 0); }, "T1[x] T2[x] T3[x]",
     "111 1 11111 ", -1},
    {"DeleteAll", [](SmallTree& t) { t.model.deleteAll(); }, "", "", -1},
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class TreeListOperations : public testing::TestWithParam<OperationCase> {};

TEST_P(TreeListOperations, RowsChecksAndSelection)
{
    SmallTree tree;
    GetParam().operations(tree);
    EXPECT_EQ(tree.rows(), GetParam().rows);
    EXPECT_EQ(tree.checks(), GetParam().checks);
    EXPECT_EQ(tree.model.selectedRow(), GetParam().selected);
    tree.expectConsistentRows();
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SmallTree, TreeListOperations, testing::ValuesIn(kOperationCases),
                         [](const testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.name); });

TEST(TreeListWalk, VisitsHiddenNodesInPreOrder)
{
    SmallTree t;
    std::string order;
    RootCursor cursor = t.model.firstRootCursor();
    while (TreeNode* q = t.model.nextRoot(cursor)) {
        order += q->record.text + " ";
        t.model.forEachDescendant(q, [&](TreeNode& s) { order += s.record.text + " "; });
    }
    EXPECT_EQ(order, "T1 c11 c12 T2 T3 c31 c32 g321 c33 ");
    EXPECT_TRUE(cursor.empty());
    // A used-up cursor keeps answering null, so asking once more is harmless.
    EXPECT_EQ(t.model.nextRoot(cursor), nullptr);

    // nextNode has no null result: it returns the node it was given when that is the last of the
    // subtree, as here and for c33, or lies outside it, as c31 does for T1. A caller detects the
    // end by comparing the two. From g321 it climbs out of c32 to reach c33.
    EXPECT_EQ(t.model.nextNode(t["T2"], t["T2"]), t["T2"]);
    EXPECT_EQ(t.model.nextNode(t["T3"], t["c33"]), t["c33"]);
    EXPECT_EQ(t.model.nextNode(t["T1"], t["c31"]), t["c31"]);
    EXPECT_EQ(t.model.nextNode(t["T3"], t["g321"]), t["c33"]);
    EXPECT_TRUE(t.model.isInSubtree(t["T3"], t["g321"]));
    EXPECT_FALSE(t.model.isInSubtree(t["c31"], t["T3"]));
    EXPECT_TRUE(TreeListModel().firstRootCursor().empty());
}

TEST(TreeListRows, TextsAreCopiesOfTheRecords)
{
    SmallTree t;
    expandTitle(t, "T1");
    int row = t.rowOf("c11");
    EXPECT_EQ(t.model.row(row).cell(2), "c11.mp4");
    EXPECT_EQ(t.model.row(row).cell(1), "");

    t.model.recordOf(t["c11"]).text = "renamed";
    EXPECT_EQ(t.model.row(row).cell(0), "c11") << "writing the record alone leaves the row";
    t.model.setCellText(row, 2, "shown only");
    // A row of -1 is ignored, so the result of rowOf for a hidden node can be passed on.
    t.model.setCellText(-1, 2, "nowhere");
    // Writing past the existing cells extends the row.
    t.model.setCellText(row, 4, "grows");
    EXPECT_EQ(t.model.row(row).cell(2), "shown only");
    EXPECT_EQ(t.model.row(row).cell(4), "grows");

    // Collapsing discards the rows and expanding builds them anew from the records: "renamed"
    // appears now, and "shown only" is lost.
    t.model.collapseNode(t["T1"]);
    expandTitle(t, "T1");
    EXPECT_EQ(t.model.row(row).cell(0), "renamed");
    EXPECT_EQ(t.model.row(row).cell(2), "c11.mp4");
}

TEST(TreeListRows, InsertChildRules)
{
    SmallTree t;
    EXPECT_EQ(t.model.insertChild(nullptr, RowRecord{}), nullptr);
    EXPECT_EQ(t["T1"]->indent, 1);
    EXPECT_EQ(t["g321"]->indent, 3);
    // A node without children counts as not collapsed; getting children makes it collapsed, as
    // with T1.
    EXPECT_EQ(t["T2"]->collapsed, 0);
    EXPECT_EQ(t["T1"]->collapsed, 1);
    EXPECT_EQ(t["c11"]->rowIndex, -1);

    // Adding under an expanded title hides its shown rows first.
    expandTitle(t, "T1");
    // This record keeps its default check state, which is why c13 appears unticked under a ticked
    // title.
    RowRecord late;
    late.text = "c13";
    t.model.insertChild(t["T1"], late);
    EXPECT_EQ(t.rows(), "T1[x] T2[x] T3[x]");
    expandTitle(t, "T1");
    EXPECT_EQ(t.rows(), "T1[x] .c11[x] .c12[x] .c13[ ] T2[x] T3[x]");
    t.expectConsistentRows();
}

TEST(TreeListRows, IconRule)
{
    SmallTree t;
    EXPECT_EQ(iconFor(*t["T1"]), kImageClosedFolder);
    EXPECT_EQ(iconFor(*t["T2"]), kImageDocument);
    expandTitle(t, "T1");
    EXPECT_EQ(iconFor(*t["T1"]), kImageOpenFolder);
    // An image index set in the record takes precedence over the folder rule, even while T1 is
    // expanded.
    t["T1"]->record.imageIndex = kImageTitleRow;
    EXPECT_EQ(iconFor(*t["T1"]), kImageTitleRow);
    EXPECT_EQ(t.model.row(t.rowOf("c11")).icon, kImageDocument);
}

// Writes each notification as one sign and its row number, so that a single string comparison
// checks kinds, rows and order together.
struct RecordingObserver : TreeListObserver {
    std::string log;
    void rowInserted(int row) override { log += "+" + std::to_string(row); }
    void rowDeleted(int row) override { log += "-" + std::to_string(row); }
    void rowChanged(int row) override { log += "~" + std::to_string(row); }
    void selectionChanged(int row) override { log += "s" + std::to_string(row); }
    void redrawSuspended() override { log += "("; }
    void redrawResumed() override { log += ")"; }
};

TEST(TreeListObserver, HearsRowChangesInsideOneSuspension)
{
    SmallTree t;
    RecordingObserver view;
    // Attached after the filling, so the log starts with the first operation below.
    t.model.setObserver(&view);

    t.model.expandNode(t["T1"], 0);
    EXPECT_EQ(view.log, "(+1+2~0)");

    view.log.clear();
    t.model.selectRow(2);
    t.model.collapseNode(t["T1"]);
    // Row 1 is deleted twice because c12 moves up once c11 is gone. The selection follows c12
    // without a message and is reported as -1 only when c12 itself goes; the title's own row is
    // refreshed last.
    EXPECT_EQ(view.log, "s2(-1-1s-1~0)");

    view.log.clear();
    t.model.setCellText(1, 1, "x");
    t.model.selectRow(2);
    t.model.deleteNode(t["T3"], 2);
    // Deleting the selected last row reports two selection changes: first -1 as the row goes, then
    // 1 for the row above it.
    EXPECT_EQ(view.log, "~1s2(-2s-1s1)");
}

struct RecordingTarget : PopupTarget {
    int message = 0;
    TreeNode* node = nullptr;
    void popupOpening(int m, TreeNode& n) override
    {
        message = m;
        node = &n;
    }
};

TEST(TreeListObserver, PopupTargetIsTold)
{
    SmallTree t;
    // Without a target the notification must simply do nothing.
    t.model.notifyPopup(*t["T2"]);
    RecordingTarget target;
    t.model.setPopupTarget(&target, kPopupMessage);
    t.model.notifyPopup(*t["T2"]);
    EXPECT_EQ(target.message, 2026);
    EXPECT_EQ(target.node, t["T2"]);
}

} // namespace
