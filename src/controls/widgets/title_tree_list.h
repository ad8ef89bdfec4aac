// The title list: a painted, checkable tree list over a TreeListModel with
// the columns "Source", "Time Length" and "Output File Name" under a header.
// It draws the model's rows (tree lines, plus/minus boxes, icons, check boxes,
// shortened texts, the focus cell), turns mouse and keys into the model's
// operations, opens the popup menu and edits cells in place (InPlaceEdit).
//
// The list observes the model for as long as it lives; the model must
// outlive it. Presses on rows are announced with rowClicked before they
// change anything; the popup menu's commands come out as menuCommand; the
// model's popup target hears of a menu over a row before it opens.
// An accepted edit of the output-name cell of a title or chapter row goes
// through the output-rename hook when the host has set one. Resting the
// mouse on a row shows its full texts as a tooltip. A host that lets the
// list grow hands its growth past a given width to the last column.
// User-interface thread only.
#pragma once

#include "controls/tree_list_model.h"
#include "controls/widgets/in_place_edit.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHeaderView;
class QFontMetrics;
class QPainter;
class QStandardItemModel;

// The text itself when its width + margin < width; otherwise its longest
// prefix that leaves room for "..." and the margin, followed by "..." (the
// first character alone when no prefix fits).
QString shortenText(const QString& text, int width, int margin, const QFontMetrics& metrics);

class TitleTreeList : public QAbstractScrollArea, public TreeListObserver {
    Q_OBJECT
public:
    static constexpr int kSourceColumn = 0;
    static constexpr int kTimeColumn = 1;
    static constexpr int kOutputColumn = 2;
    static constexpr int kColumnCount = 3;

    // Popup menu commands.
    static constexpr int kCommandRename = 32771;
    static constexpr int kCommandCheckAll = 32772;
    static constexpr int kCommandUncheckAll = 32773;
    static constexpr int kCommandProperty = 32774;
    static constexpr int kCommandCheckMainFeature = 32775;
    static constexpr int kCommandPreview = 32776; // also F3 in the list

    static inline const QColor kFocusCellColour = QColor(0, 0, 250);

    // Renames the output of a title or chapter row to the edited text and
    // returns the text its output-name cell shows from then on.
    using OutputRenameHook = std::function<std::string(int row, const std::string& text)>;

    explicit TitleTreeList(TreeListModel& model, QWidget* parent = nullptr);
    ~TitleTreeList() override;

    TreeListModel& model() { return model_; }
    void setOutputRenameHook(OutputRenameHook hook) { renameOutput_ = std::move(hook); }

    int rowHeight() const { return rowHeight_; }
    int focusColumn() const { return focusColumn_; }
    // The width a column shows, the last one's growth included.
    int columnWidth(int column) const;
    // The widths as set, by the user's drags or setColumnWidths: the last
    // column's without its growth. setColumnWidths ignores a list of another
    // size and widths below 1.
    std::vector<int> columnWidths() const;
    void setColumnWidths(const std::vector<int>& widths);
    // From now on the list's width past `width` widens the last column.
    void growLastColumnFrom(int width);
    // The tooltip of a row: its output name, then its source and length.
    QString rowToolTip(int row) const;
    Qt::Alignment columnAlignment(int column) const;
    QHeaderView* header() const { return header_; }
    // The row's rectangle in the viewport, scrolling included.
    QRect rowRect(int row) const;
    int topRow() const;
    // The open edit box, if any.
    InPlaceEdit* editBox() const { return edit_.data(); }

    // Stores the end report of an edit box (no text: cancelled).
    void commitEdit(int row, int column, const std::optional<QString>& text);

    // TreeListObserver
    void rowInserted(int row) override;
    void rowDeleted(int row) override;
    void rowChanged(int row) override;
    void selectionChanged(int row) override;
    void redrawSuspended() override;
    void redrawResumed() override;

signals:
    // A press or double-click landed on the row of `node`.
    void rowClicked(TreeNode* node, bool isRoot);
    void menuCommand(int command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Hit {
        int row = -1;
        int column = -1;
    };

    void measureRows();
    void updateGeometries();
    int lastColumnGrowth() const;
    void fitLastColumn();
    void updateScrollBars();
    void repaintAll();
    void repaintRow(int row);
    int x0() const;
    int contentWidth() const;
    int columnLeft(int column) const; // in the viewport
    int fullyVisibleRows() const;
    Hit hitTest(QPoint p) const;
    QRect plusMinusBox(int row) const;

    // Press handling; true when a plus/minus box was toggled.
    bool pressOnRow(const Hit& hit, QPoint p);
    void toggleExpansion(TreeNode* node, int row);
    void handlePress(QMouseEvent* event);
    void showPopupMenu(TreeNode* pressed, QPoint globalPos);
    void scrollColumnIntoView(int column);
    void ensureRowVisible(int row, bool partialOk);
    void moveFocusColumn(int step);
    void moveSelection(int key);
    void openEditBox();
    void numpadCommand(int key);

    void drawRow(QPainter& p, int row, const QRect& clip);
    void drawTreePart(QPainter& p, const TreeNode& node, const QRect& r, int right);
    void drawCells(QPainter& p, const ListRow& row, const QRect& r, bool selected, const QRect& clip);
    void drawFocusCell(QPainter& p, const QRect& cell);

    TreeListModel& model_;
    QHeaderView* header_;
    QStandardItemModel* headerModel_;
    QPointer<InPlaceEdit> edit_;
    OutputRenameHook renameOutput_;
    int rowHeight_ = 0;
    int focusColumn_ = 0;
    int growFrom_ = -1; // no growth
    int lastColumnWidth_ = 0;
    bool fitting_ = false;
    bool redrawSuspended_ = false;
};
