/*
 * Drives the title list with simulated mouse and key events and checks what follows in the model,
 * the signals, the scroll position, the edit box and the painted pixels. The fixture fills the
 * model, builds the list on it and records rowClicked together with the state at that moment, so a
 * test can compare before and after a press. Row numbers count the rows shown: expanding a title
 * moves those below it down by three, so tests that open several go from the bottom up.
 */
#include "controls/widgets/title_tree_list.h"

#include "qt_app.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

RowRecord record(const std::string& text, const std::string& time, const std::string& output, int image)
{
    RowRecord r;
    r.text = text;
    r.setSubItem(0, time);
    r.setSubItem(1, output);
    r.isChecked = 1;
    r.imageIndex = image;
    return r;
}

// Sized in pixels, not points, so text widths and row height don't follow the screen's resolution.
QFont listFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    return font;
}

// Three titles with three chapters each, collapsed and ticked, as after
// opening a disc, in a list about five rows high.
class TitleTreeListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApp();
        for (int t = 0; t < 3; ++t) {
            const std::string title = "Title " + std::to_string(t + 1);
            // Title 2 has t = 1 and so gets MOVIE_0100.mp4, the name later tests expect in row 1.
            TreeNode* root = model.insertRoot(record(title, "01:20:05", "MOVIE_0" + std::to_string(t) + "00.mp4",
                                                     kImageTitleRow));
            // Level 1 marks a title and 2 a chapter; the rename test sets a row to -1 to make it
            // neither.
            root->level = 1;
            for (int c = 0; c < 3; ++c)
                model.insertChild(root, record("Chapter " + std::to_string(c + 1), "00:10:00",
                                               "chp0" + std::to_string(c + 1) + ".mp4", kImageChapterRow))
                    ->level = 2;
        }
        list = std::make_unique<TitleTreeList>(model);
        list->setFont(listFont());
        list->resize(600, 0);
        // Room for about five rows: three collapsed titles fit, while twelve expanded rows need
        // the scroll bar.
        list->resize(600, list->header()->sizeHint().height() + 5 * list->rowHeight() + 8);
        list->show();
        QApplication::setActiveWindow(list.get());
        // hasFocus() is true only in the active window, so the focus checks would fail without
        // this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
        QObject::connect(list.get(), &TitleTreeList::rowClicked, [this](TreeNode* node, bool root) {
            clicks.push_back({node, root, model.selectedRow(), node->record.isChecked, node->collapsed});
        });
    }

    // Mouse events go to the viewport, so click positions are in its coordinates, without the
    // header; keys go to the list itself.
    QWidget* view() const { return list->viewport(); }
    TreeNode* node(int row) const { return model.nodeAtRow(row); }
    // Agrees with ym for rows at least 16 pixels high: at 19 both add 9 to the top.
    int mid(int row) const { return list->rowRect(row).top() + list->rowHeight() / 2; }
    // The middle line of a row, where connectors meet and boxes sit.
    int ym(int row) const { return list->rowRect(row).top() + (list->rowHeight() - 16) / 2 + 8; }
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(view(), button, {}, p); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(list.get(), k, m); }
    void expand(int row) { model.expandNode(node(row), row); }

    struct Click {
        TreeNode* node;
        bool root;
        int selected; // what the list showed when it was told
        int checked;
        int collapsed;
    };

    // Declared before the list that is built on it, so it is destroyed after the list.
    TreeListModel model;
    std::unique_ptr<TitleTreeList> list;
    std::vector<Click> clicks;
};

// The check zone leaves out its edges and the box includes its own: x 32 and 48 just select the
// row, 33 and 47 also flip the tick, and 3 and 13 both expand. The box leaves the selection alone.
TEST_F(TitleTreeListTest, LeftPressActsOnCheckZoneAndBoxBetweenTheirEdges)
{
    // Root rows: check zone strictly between x 32 and 48; box x 3..13, y ym-5..ym+5.
    struct Case {
        const char* where;
        int x;
        int dy; // from the middle line of row 0
        bool flips;
        bool expands;
        bool selects;
    };
    const Case cases[] = {
        {"check zone left edge", 32, 0, false, false, true}, {"inside check zone left", 33, 0, true, false, true},
        {"inside check zone right", 47, 0, true, false, true}, {"check zone right edge", 48, 0, false, false, true},
        {"box left", 3, 0, false, true, false},                {"box right", 13, 0, false, true, false},
        {"right of box", 14, 0, false, false, true},           {"left of box", 2, 0, false, false, true},
        {"box top", 8, -5, false, true, false},                {"above box", 8, -6, false, false, true},
        {"box bottom", 8, 5, false, true, false},              {"below box", 8, 6, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        model.collapseNode(node(0));
        model.setAllChecks(1);
        model.selectRow(-1);
        clicks.clear();
        TreeNode* title = node(0);

        click(QPoint(c.x, ym(0) + c.dy));

        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].node, title);
        EXPECT_TRUE(clicks[0].root);
        // Told before the press changed anything.
        EXPECT_EQ(clicks[0].selected, -1);
        EXPECT_EQ(clicks[0].checked, 1);
        EXPECT_EQ(clicks[0].collapsed, 1);
        EXPECT_EQ(title->record.isChecked, c.flips ? 0 : 1);
        // The tick carries over to the chapters even while the title is collapsed.
        EXPECT_EQ(title->children[1]->record.isChecked, c.flips ? 0 : 1);
        EXPECT_EQ(title->collapsed, c.expands ? 0 : 1);
        EXPECT_EQ(model.selectedRow(), c.selects ? 0 : -1);
        EXPECT_TRUE(list->hasFocus());
    }
}

TEST_F(TitleTreeListTest, PressBelowTheLastRowChangesNothing)
{
    model.selectRow(1);
    // Three collapsed rows end at 3 * rowHeight(), so this is two pixels into the empty area. The
    // old selection stays instead of being cleared.
    click(QPoint(100, 3 * list->rowHeight() + 2));
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(model.selectedRow(), 1);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(TitleTreeListTest, DoubleClickOnCheckBoxFlipsTwiceThenExpands)
{
    const QPoint box(40, mid(1));
    // This click unticks Title 2; the double click ticks it again and opens it, which makes two
    // signals and a tick of 1.
    click(box);
    QTest::mouseDClick(view(), Qt::LeftButton, {}, box);

    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_EQ(node(1)->record.isChecked, 1);
    EXPECT_EQ(node(1)->collapsed, 0);
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(node(2)->record.text, "Chapter 1");
    EXPECT_TRUE(model.row(2).checked);
}

TEST_F(TitleTreeListTest, MouseCollapseScrollsBackToRowZeroNumpadMinusDoesNot)
{
    const std::vector<TreeNode*> titles = {node(0), node(1), node(2)};
    for (bool byMouse : {true, false}) {
        SCOPED_TRACE(byMouse ? "mouse" : "numpad -");
        // From the bottom up, so rows 1 and 0 still hold their titles when their turn comes.
        expand(2);
        expand(1);
        expand(0); // titles at rows 0, 4 and 8; twelve rows
        list->verticalScrollBar()->setValue(4);
        ASSERT_EQ(list->topRow(), 4);
        if (byMouse) {
            click(QPoint(8, ym(4)));
        } else {
            model.selectRow(4);
            key(Qt::Key_Minus, Qt::KeypadModifier);
        }
        EXPECT_EQ(node(4)->collapsed, 1);
        EXPECT_EQ(model.rowCount(), 9);
        // Nine rows with about five in view can still scroll to row 4, so the scroll range doesn't
        // force the move to 0 that the mouse case sees.
        EXPECT_EQ(list->topRow(), byMouse ? 0 : 4);
        // Null means that an override cursor set during the work was also taken back.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        for (TreeNode* title : titles)
            model.collapseNode(title);
    }
}

TEST_F(TitleTreeListTest, NumpadOnAChildlessRowScrollsToRowZeroOrToItself)
{
    expand(2);
    expand(1);
    expand(0);
    // Neither key changes the row count on a row without children, yet both scroll: asterisk to
    // row 0, plus to the selected row 6.
    const std::pair<Qt::Key, int> cases[] = {{Qt::Key_Asterisk, 0}, {Qt::Key_Plus, 6}};
    for (const auto& [k, top] : cases) {
        list->verticalScrollBar()->setValue(7);
        model.selectRow(6); // a chapter, above the rows shown
        key(k, Qt::KeypadModifier);
        EXPECT_EQ(model.rowCount(), 12);
        EXPECT_EQ(list->topRow(), top);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(TitleTreeListTest, SpaceFlipsOnlyTheSelectedRow)
{
    expand(0);
    model.selectRow(0);
    key(Qt::Key_Space);
    EXPECT_EQ(node(0)->record.isChecked, 0);
    EXPECT_FALSE(model.row(0).checked);
    // Chapter 1 keeps its tick, unlike after a mouse press in the title's check zone, which takes
    // the chapters along.
    EXPECT_EQ(node(1)->record.isChecked, 1);
    EXPECT_TRUE(model.row(1).checked);
}

TEST_F(TitleTreeListTest, ArrowsStopAtBothEndsWithoutRepainting)
{
    PaintCounter paints;
    view()->installEventFilter(&paints);
    click(QPoint(100, mid(0)));
    ASSERT_EQ(list->focusColumn(), 0);
    struct Step {
        Qt::Key key;
        int column;
        bool repaints;
    };
    // The focus column doesn't wrap: Left at 0 and Right at 2 leave it where it is and cause no
    // paint.
    const Step steps[] = {{Qt::Key_Left, 0, false}, {Qt::Key_Right, 1, true}, {Qt::Key_Right, 2, true},
                          {Qt::Key_Right, 2, false}, {Qt::Key_Left, 1, true}};
    for (const Step& s : steps) {
        // Delivers paints still due from the click or the last step, which would otherwise count
        // for this one.
        QCoreApplication::processEvents();
        paints.count = 0;
        key(s.key);
        // A widget update just queues a paint, so it has to be delivered before the count is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(list->focusColumn(), s.column);
        EXPECT_EQ(paints.count > 0, s.repaints) << "to column " << s.column;
        EXPECT_EQ(model.selectedRow(), 0);
    }
}

TEST_F(TitleTreeListTest, EditBoxEndsOnEnterOrEscapeAndKeepsItsKeys)
{
    struct Case {
        const char* what;
        int column;
        std::vector<Qt::Key> keys; // typed at the caret
        QString typed;
        Qt::Key end;
        std::string stored;
    };
    // The cases run on one list: the escaped edit leaves Title 2 for the next one to turn into
    // XTitle 2. Two deletes at the caret cut 01:20:05 to :20:05.
    const Case cases[] = {
        {"escape", 0, {}, "X", Qt::Key_Escape, "Title 2"},
        {"enter", 0, {}, "X", Qt::Key_Return, "XTitle 2"},
        {"delete stays in the box", 1, {Qt::Key_Delete, Qt::Key_Delete}, "", Qt::Key_Enter, ":20:05"},
        {"enter unchanged", 2, {}, "", Qt::Key_Return, "MOVIE_0100.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.selectRow(1);
        while (list->focusColumn() < c.column)
            key(Qt::Key_Right);
        while (list->focusColumn() > c.column)
            key(Qt::Key_Left);
        const std::string before = model.row(1).cell(static_cast<size_t>(c.column));
        key(Qt::Key_Return);
        InPlaceEdit* box = list->editBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->hasFocus());
        EXPECT_EQ(box->controlId(), c.column == 0 ? InPlaceEdit::kLabelControlId : InPlaceEdit::kCellControlId);
        EXPECT_EQ(box->text().toStdString(), before);
        // With the caret in front and nothing selected, typed text goes before the old text and
        // doesn't replace it.
        EXPECT_EQ(box->cursorPosition(), 0);
        EXPECT_FALSE(box->hasSelectedText());
        for (Qt::Key k : c.keys)
            QTest::keyClick(box, k);
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, c.end);

        EXPECT_TRUE(list->hasFocus());
        // Still three rows: the Delete keys went to the box and not to the list, where they remove
        // a row.
        EXPECT_EQ(model.rowCount(), 3);
        EXPECT_EQ(model.row(1).cell(static_cast<size_t>(c.column)), c.stored);
        const RowRecord& r = node(1)->record;
        EXPECT_EQ(c.column == 0 ? r.text : r.subItems[static_cast<size_t>(c.column - 1)], c.stored);
        // Delivers pending deleteLater() calls by hand, so the next case can't be handed the old
        // box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(list->editBox(), nullptr);
    }
}

TEST_F(TitleTreeListTest, EnterAndEscapeInTheBoxNeverReachTheDialog)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    list->setParent(&dialog);
    layout->addWidget(list.get());
    auto* ok = new QPushButton("OK", &dialog);
    // Enter in a dialog presses the default button and Escape rejects the dialog, so a key that
    // got past the box would close it.
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    for (Qt::Key end : {Qt::Key_Return, Qt::Key_Escape}) {
        click(QPoint(100, mid(0)));
        key(Qt::Key_Return);
        ASSERT_NE(list->editBox(), nullptr);
        QTest::keyClick(list->editBox(), end);
        EXPECT_TRUE(dialog.isVisible());
        // Rejected is 0 too, so this tells just an accept; the visibility check above covers
        // Escape.
        EXPECT_EQ(dialog.result(), 0);
    }
    // Takes the list out before the dialog goes: a parent deletes its children, and the fixture's
    // pointer would then delete the list again.
    list->setParent(nullptr);
}

TEST_F(TitleTreeListTest, EditBoxOpensOverTheCellAndGrowsUpToTheListEdge)
{
    click(QPoint(100, mid(1)));
    key(Qt::Key_Return);
    InPlaceEdit* label = list->editBox();
    ASSERT_NE(label, nullptr);
    // The label box starts at 48, where the check zone ends, and fills column 0 up to its width of
    // 160: 48 + 112.
    EXPECT_EQ(label->geometry(), QRect(48, list->rowRect(1).top(), 112, list->rowHeight()));
    QTest::keyClick(label, Qt::Key_Escape);

    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    InPlaceEdit* box = list->editBox();
    ASSERT_NE(box, nullptr);
    // Column 2 starts after 160 + 100 and is 280 wide.
    EXPECT_EQ(box->geometry(), QRect(260, list->rowRect(1).top(), 280, list->rowHeight()));
    QTest::keyClicks(box, QString(30, 'w'));
    EXPECT_GT(box->width(), 280);
    QTest::keyClicks(box, QString(60, 'w'));
    // right() is the last pixel inside, so one more gives the edge. Ninety characters don't fit
    // between x 260 and there, and the width stops growing.
    EXPECT_EQ(box->geometry().right() + 1, view()->width());
    EXPECT_EQ(box->height(), list->rowHeight());
}

TEST_F(TitleTreeListTest, ScrollBarEndsTheEditKeepingTheText)
{
    expand(0);
    click(QPoint(100, mid(0)));
    key(Qt::Key_Return);
    ASSERT_NE(list->editBox(), nullptr);
    QTest::keyClicks(list->editBox(), "New ");
    // Acts like a press on the bar's arrow. No Enter was sent, so it is the scroll that stores the
    // text.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(node(0)->record.text, "New Title 1");
    EXPECT_EQ(list->topRow(), 1);
}

TEST_F(TitleTreeListTest, BugsImpossibleGetsItsSuffixOtherTextsAsTyped)
{
    // The suffix needs the exact text: one more character or a small b stores what was typed.
    const std::pair<QString, std::string> cases[] = {
        {"Bugs: Impossible", "Bugs: Impossible (selfconfidence allright)"},
        {"Bugs: Impossible!", "Bugs: Impossible!"},
        {"bugs: impossible", "bugs: impossible"},
    };
    for (const auto& [typed, stored] : cases) {
        list->commitEdit(0, 0, typed);
        EXPECT_EQ(node(0)->record.text, stored);
        EXPECT_EQ(model.row(0).cell(0), stored);
    }
    // No text stands for a cancelled edit, so the last case's text stays.
    list->commitEdit(0, 0, std::nullopt);
    EXPECT_EQ(model.row(0).cell(0), "bugs: impossible");
}

// Stands in for the program's title model: base names by row, extension ".mp4".
struct FakeOutputNames {
    std::map<int, std::string> baseNames;
    std::vector<std::pair<int, std::string>> calls;

    // The list shows the returned text, while baseNames keeps it without the extension: Intro.mp4
    // is stored as Intro and comes back as Intro.mp4.
    std::string rename(int row, const std::string& text)
    {
        calls.emplace_back(row, text);
        std::string base = text;
        if (base.size() > 4 && base.ends_with(".mp4"))
            base.resize(base.size() - 4);
        baseNames[row] = base;
        return base + ".mp4";
    }
};

TEST_F(TitleTreeListTest, OutputNameEditRenamesWhatTheConversionWrites)
{
    FakeOutputNames names;
    list->setOutputRenameHook([&names](int row, const std::string& text) { return names.rename(row, text); });
    expand(0);
    node(3)->level = -1; // a row that names no output
    struct Case {
        int row;
        QString typed;
        bool renames;
        std::string shown;
    };
    const Case cases[] = {
        {2, "Intro.mp4", true, "Intro.mp4"}, // chapter row, extension kept by the user
        {0, "Feature", true, "Feature.mp4"}, // title row
        {1, "", false, "chp01.mp4"},         // empty text changes nothing
        {3, "Plain", false, "Plain"},        // not a title or chapter row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        names.calls.clear();
        list->commitEdit(c.row, TitleTreeList::kOutputColumn, c.typed);
        EXPECT_EQ(names.calls.size(), c.renames ? 1u : 0u);
        // A renamed cell shows what the hook returned, not what was typed: Feature becomes
        // Feature.mp4, while Plain goes in as it is.
        EXPECT_EQ(model.row(c.row).cell(2), c.shown);
        EXPECT_EQ(node(c.row)->record.subItems[1], c.shown);
    }
    EXPECT_EQ(names.baseNames[2], "Intro");
    EXPECT_EQ(names.baseNames[0], "Feature");
    // Other columns never rename.
    names.calls.clear();
    list->commitEdit(2, 0, QString("Opening"));
    EXPECT_TRUE(names.calls.empty());
    EXPECT_EQ(model.row(2).cell(0), "Opening");
}

TEST(ShortenText, KeepsWhatFitsAndCutsTheRest)
{
    testsupport::qtApp();
    const QFontMetrics m(listFont());
    const int dots = m.horizontalAdvance("...");
    const int w = m.horizontalAdvance("W");
    struct Case {
        QString text;
        int width;
        int margin;
        QString shown;
    };
    // A text stays whole when its width plus the margin is less than the cell, so at margin 12 a W
    // needs w + 13. A cut text keeps the prefix that fits beside dots and margin, but at least one
    // character.
    const Case cases[] = {
        {"", 0, 12, ""},
        {"W", w + 12 + 1, 12, "W"},                                    // strictly narrower than the cell
        {"W", w + 12, 12, "W..."},                                     // too wide: the character and dots
        {"abcdefgh", m.horizontalAdvance("abcd") + dots + 4 + 1, 4, "abcd..."},
        {"abcdefgh", 1, 4, "a..."},                                    // no prefix fits
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortenText(c.text, c.width, c.margin, m), c.shown) << c.text.toStdString() << " in " << c.width;
}

TEST_F(TitleTreeListTest, RightPressOpensTheMenuAndTellsThePopupTargetOnlyOverARow)
{
    struct Target : PopupTarget {
        std::vector<std::pair<int, TreeNode*>> told;
        void popupOpening(int message, TreeNode& n) override { told.emplace_back(message, &n); }
    } target;
    model.setPopupTarget(&target, kPopupMessage);
    std::vector<int> commands;
    QObject::connect(list.get(), &TitleTreeList::menuCommand, [&](int c) { commands.push_back(c); });

    struct Item {
        QString text;
        int command;
        bool enabled;
    };
    std::vector<Item> shown;
    size_t toldWhenShown = 0;
    // The menu runs its own event loop inside the click, so this is called from a timer set
    // beforehand, which fires while the menu is open.
    auto chooseCheckAll = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Taken while the menu is up, which shows that the target was told before it opened.
        toldWhenShown = target.told.size();
        shown.clear();
        for (QAction* a : menu->actions())
            shown.push_back({a->isSeparator() ? "-" : a->text(), a->data().toInt(), a->isEnabled()});
        // Index 3 counts the separator after Preview, so this is Check All.
        menu->setActiveAction(menu->actions()[3]);
        QTest::keyClick(menu, Qt::Key_Return);
    };

    QTimer::singleShot(0, chooseCheckAll);
    click(QPoint(100, 4 * list->rowHeight()), Qt::RightButton); // below the rows
    EXPECT_TRUE(target.told.empty());
    EXPECT_TRUE(clicks.empty());
    const std::vector<std::tuple<QString, int, bool>> expected = {
        {"Rename", 32771, true}, {"Preview...", 32776, true}, {"-", 0, true}, {"Check All", 32772, true},
        {"Uncheck All", 32773, true}, {"Check Main Feature", 32775, true}, {"-", 0, true},
        {"Property...", 32774, false}};
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, std::get<0>(expected[i]));
        if (shown[i].text != "-") {
            EXPECT_EQ(shown[i].command, std::get<1>(expected[i]));
            EXPECT_EQ(shown[i].enabled, std::get<2>(expected[i]));
        }
    }
    EXPECT_EQ(commands, std::vector<int>{TitleTreeList::kCommandCheckAll});

    QTimer::singleShot(0, chooseCheckAll);
    click(QPoint(40, mid(1)), Qt::RightButton); // on the check box of title 2
    // A right press flips the tick like a left one. Check All was chosen after it and the title is
    // still unticked: the list just reports the command.
    EXPECT_EQ(node(1)->record.isChecked, 0);
    EXPECT_EQ(clicks.size(), 1u);
    ASSERT_EQ(target.told.size(), 1u);
    EXPECT_EQ(toldWhenShown, 1u);
    EXPECT_EQ(target.told[0], std::make_pair(kPopupMessage, node(1)));
    EXPECT_EQ(model.selectedRow(), 1);
}

TEST_F(TitleTreeListTest, DeleteSelectsTheRowThatTookThePlaceOrNone)
{
    struct Case {
        int selected;
        int rowsAfter;
        int selectedAfter;
    };
    // The cases shrink one list: no selection deletes nothing, row 0 of three leaves none
    // selected, and row 1 of the remaining two leaves row 0 selected.
    const Case cases[] = {{-1, 3, -1}, {0, 2, -1}, {1, 1, 0}};
    for (const Case& c : cases) {
        model.selectRow(c.selected);
        key(Qt::Key_Delete);
        EXPECT_EQ(model.rowCount(), c.rowsAfter);
        EXPECT_EQ(model.selectedRow(), c.selectedAfter);
    }
}

TEST_F(TitleTreeListTest, PaintsFocusCellConnectorsAndBox)
{
    expand(0);
    click(QPoint(100, mid(2))); // Chapter 2, column 0
    const QImage image = view()->grab().toImage();
    auto pixel = [&](int x, int y) { return image.pixelColor(x, y); };
    const int top2 = list->rowRect(2).top();

    EXPECT_EQ(pixel(150, top2 + 3), TitleTreeList::kFocusCellColour);
    // Chapter 2 has a later sibling: a connector down the whole row at x 24
    // and one across to its icon on the middle line.
    const QColor connector(192, 192, 192);
    EXPECT_EQ(pixel(24, top2 + 1), connector);
    EXPECT_EQ(pixel(28, ym(2)), connector);
    // Expanded title: framed box with a minus only; collapsed title: a plus.
    const QColor frame(198, 198, 198);
    EXPECT_EQ(pixel(3, ym(0)), frame);
    EXPECT_EQ(pixel(13, ym(0) - 5), frame);
    EXPECT_EQ(pixel(6, ym(0)), QColor(Qt::black));
    // x 8 is the box's centre, and two pixels above the middle line the upright of a plus passes
    // but a minus doesn't. Title 2 is at row 4, below the three chapters.
    EXPECT_EQ(pixel(8, ym(0) - 2), QColor(Qt::white));
    EXPECT_EQ(pixel(8, ym(4) - 2), QColor(Qt::black));
    // The indentation left of the row's background keeps the list's own.
    EXPECT_EQ(pixel(12, top2 + 3), list->palette().color(QPalette::Base));
}

} // namespace

// A row's tooltip tells what its cells may cut short; a host's growth goes
// to the last column, and widths set by drags survive it.
TEST_F(TitleTreeListTest, RowTooltipsAndALastColumnThatTakesTheGrowth)
{
    // Sent straight to the viewport, without waiting for a hover. x 200 is in the time column, yet
    // the tip covers the whole row.
    QHelpEvent help(QEvent::ToolTip, QPoint(200, mid(1)), view()->mapToGlobal(QPoint(200, mid(1))));
    QApplication::sendEvent(view(), &help);
    EXPECT_EQ(QToolTip::text(), "MOVIE_0100.mp4\nTitle 2  01:20:05");
    EXPECT_EQ(list->rowToolTip(7), "");

    // Width beyond 600 goes to column 2, so 200 more make it 480.
    list->growLastColumnFrom(600);
    list->resize(800, list->height());
    EXPECT_EQ(list->columnWidth(2), 280 + 200);
    // Of these 500 pixels 200 are growth, so the column's own width is 300; columnWidths() reports
    // that, and it is what remains at 600.
    list->header()->resizeSection(2, 500); // the user drags it narrower
    EXPECT_EQ(list->columnWidths(), (std::vector<int>{160, 100, 300}));
    list->resize(600, list->height());
    EXPECT_EQ(list->columnWidth(2), 300);
    // One zero refuses the whole set, so the 90 and the 200 aren't taken either.
    list->setColumnWidths({90, 0, 200}); // refused: no column of no width
    EXPECT_EQ(list->columnWidths(), (std::vector<int>{160, 100, 300}));
    list->setColumnWidths({90, 80, 200});
    EXPECT_EQ(list->columnWidth(0), 90);
    EXPECT_EQ(list->columnWidth(2), 200);
}
