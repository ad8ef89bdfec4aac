/*
 * Shows the model's visible tree rows as a three-column list with a header, and turns mouse and
 * keyboard input into model calls and signals. The model reports changes back through the observer
 * methods, which adjust the scroll bars and schedule repaints; painting then reads the rows
 * afresh. Drawing, hit testing and the edit box share the same geometry helpers, all resting on
 * rowHeight_, the header's section sizes and the scroll bar values. The vertical bar counts rows,
 * the horizontal one pixels. Edited text returns through commitEdit(), which looks the node up
 * again by row.
 */
#include "controls/widgets/title_tree_list.h"

#include "controls/widgets/title_tree_list_images.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kImage = kTreeImageSize; // cx = cy
constexpr int kHalf = kImage / 2;
constexpr int kCheckWidth = kTreeImageSize; // sw
constexpr int kBoxSize = kHalf + 3;
constexpr int kMaxCellText = 259;
constexpr int kMaxKeptPrefix = 260 - 3 - 1; // the drawing buffer holds prefix, "..." and NUL
constexpr int kLabelMargin = 4;
constexpr int kCellMargin = 12;
constexpr int kLabelInset = 2;
constexpr int kCellInset = 6;

struct Column {
    const char* title;
    int width;
};
constexpr Column kColumns[TitleTreeList::kColumnCount] = {
    {"Source", 160}, {"Time Length", 100}, {"Output File Name", 280}};

const QColor kConnectorColour(192, 192, 192);
const QColor kBoxFrameColour(198, 198, 198);

const QString kEllipsis = QStringLiteral("...");

// The comparison is strict: in a width of 100 with a margin of 4, a text of 95 pixels fits and one
// of 96 does not.
bool fitsUnshortened(const QString& text, int width, int margin, const QFontMetrics& metrics)
{
    return text.isEmpty() || metrics.horizontalAdvance(text) + margin < width;
}

QString cellText(const ListRow& row, int column)
{
    return QString::fromStdString(row.cell(static_cast<size_t>(column))).left(kMaxCellText);
}

// Column 0 of a row whose left edge is x: the tree column of depth k, the
// check box and the label of a node of depth d, the middle line of the row
// and the plus/minus box on it.
int depthX(int x, int k)
{
    // The three x helpers divide column 0 into image-wide steps. If images were 16 pixels, a node
    // of depth 1 would have its connector at x + 8, its icon at x + 16, its check box at x + 32
    // and its label at x + 48.
    return x + k * kImage - kHalf;
}

int checkLeft(int x, int d)
{
    return x + d * kImage + kCheckWidth;
}

int labelLeft(int x, int d)
{
    return x + (d + 1) * kImage + kCheckWidth;
}

int middleLine(int top, int rowHeight)
{
    return top + (rowHeight - kImage) / 2 + kHalf;
}

QRect plusMinusBoxAt(int xd, int ym)
{
    return QRect(xd - kBoxSize / 2, ym - kBoxSize / 2, kBoxSize, kBoxSize);
}

bool hasLaterSibling(const TreeNode& node)
{
    // Compares addresses with the parent's last child, so the node must be in its parent's list. A
    // node without a parent has no later sibling.
    return node.parent && node.parent->children.back().get() != &node;
}

// Lines as GDI draws them: the end point is left out.
void verticalLine(QPainter& p, int x, int y1, int y2, const QColor& colour)
{
    if (y2 > y1)
        p.fillRect(x, y1, 1, y2 - y1, colour);
}

void horizontalLine(QPainter& p, int y, int x1, int x2, const QColor& colour)
{
    if (x2 > x1)
        p.fillRect(x1, y, x2 - x1, 1, colour);
}

void drawCellText(QPainter& p, const QRect& rect, Qt::Alignment alignment, const QString& text)
{
    p.drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

// The wait cursor for as long as the object lives.
class WaitCursor {
public:
    // Qt stacks override cursors, so each one set needs exactly one restore; a copy of this object
    // would restore twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Returns the text unchanged when it fits, else the longest prefix that fits together with the
// dots. It tries lengths downward and measures each prefix as a whole, as glyph widths need not
// simply add up.
QString shortenText(const QString& text, int width, int margin, const QFontMetrics& metrics)
{
    if (fitsUnshortened(text, width, margin, metrics))
        return text;
    const int dots = metrics.horizontalAdvance(kEllipsis);
    // The full text is already known not to fit, so the search starts one short of it: at 9 for 10
    // characters, at 256 for 300.
    const int longest = std::min<int>(static_cast<int>(text.size()) - 1, kMaxKeptPrefix);
    for (int n = longest; n >= 1; --n) {
        // A prefix ending here would cut a surrogate pair in half and leave an invalid character
        // before the dots.
        if (text.at(n - 1).isHighSurrogate())
            continue;
        QString prefix = text.left(n);
        if (metrics.horizontalAdvance(prefix) + dots + margin < width)
            return prefix + kEllipsis;
    }
    // Not even one character fits with the dots, so the result is wider than asked; callers get a
    // visible hint instead of nothing.
    return text.left(1) + kEllipsis;
}

TitleTreeList::TitleTreeList(TreeListModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), header_(new QHeaderView(Qt::Horizontal, this)),
      headerModel_(new QStandardItemModel(0, kColumnCount, this))
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The popup menu opens on the press itself; no context-menu event may
    // reach the window behind the list.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    for (int j = 0; j < kColumnCount; ++j) {
        headerModel_->setHeaderData(j, Qt::Horizontal, QString::fromLatin1(kColumns[j].title));
        headerModel_->setHeaderData(j, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter),
                                    Qt::TextAlignmentRole);
    }
    header_->setModel(headerModel_);
    header_->setFocusPolicy(Qt::NoFocus);
    header_->setSectionsClickable(false);
    header_->setSectionsMovable(false);
    header_->setStretchLastSection(false);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    for (int j = 0; j < kColumnCount; ++j)
        header_->resizeSection(j, kColumns[j].width);
    // Set before the handler below is connected, so that the initial sizes do not pass through it.
    lastColumnWidth_ = kColumns[kColumnCount - 1].width;
    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Only a resize from outside fitLastColumn() changes the stored width, and the growth is
        // taken off first: dragged to 330 while the growth is 50, the column keeps 280. The floor
        // of 1 matches what setColumnWidths() accepts.
        if (column == kColumnCount - 1 && !fitting_)
            lastColumnWidth_ = std::max(1, size - lastColumnGrowth());
        updateScrollBars();
        viewport()->update();
    });
    // Using a scroll bar first takes the focus, which ends an open edit box.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { setFocus(Qt::MouseFocusReason); });

    // rowHeight_ must be set before updateScrollBars(), which divides by it through
    // fullyVisibleRows().
    measureRows();
    model_.setObserver(this);
    updateGeometries();
    updateScrollBars();
}

TitleTreeList::~TitleTreeList()
{
    // The box's callback captures this list, so it is dropped before the box is deleted; otherwise
    // the ending edit could commit into a list being destroyed.
    if (edit_) {
        edit_->abandon();
        delete edit_.data();
    }
    // The model is still called here, so it has to outlive the list; after this it no longer
    // reports to it.
    model_.setObserver(nullptr);
}

int TitleTreeList::columnWidth(int column) const
{
    return header_->sectionSize(column);
}

// The last width is the stored one without growth, so that passing the result to setColumnWidths()
// does not add the growth twice.
std::vector<int> TitleTreeList::columnWidths() const
{
    std::vector<int> widths;
    for (int j = 0; j + 1 < kColumnCount; ++j)
        widths.push_back(columnWidth(j));
    widths.push_back(lastColumnWidth_);
    return widths;
}

void TitleTreeList::setColumnWidths(const std::vector<int>& widths)
{
    // A list of the wrong length, or one with any width below 1, is refused as a whole and no
    // column changes.
    if (widths.size() != kColumnCount || std::any_of(widths.begin(), widths.end(), [](int w) { return w < 1; }))
        return;
    for (int j = 0; j + 1 < kColumnCount; ++j)
        header_->resizeSection(j, widths[static_cast<size_t>(j)]);
    lastColumnWidth_ = widths.back();
    fitLastColumn();
}

void TitleTreeList::growLastColumnFrom(int width)
{
    growFrom_ = width;
    fitLastColumn();
}

int TitleTreeList::lastColumnGrowth() const
{
    // A negative growFrom_ turns growth off. From 600, a list 650 wide gives its last column 50
    // extra pixels, while a list 580 wide gives none.
    return growFrom_ < 0 ? 0 : std::max(0, width() - growFrom_);
}

void TitleTreeList::fitLastColumn()
{
    // resizeSection() emits sectionResized before it returns, and the flag tells the handler that
    // this width includes growth and must not be stored.
    fitting_ = true;
    header_->resizeSection(kColumnCount - 1, lastColumnWidth_ + lastColumnGrowth());
    fitting_ = false;
}

QString TitleTreeList::rowToolTip(int row) const
{
    // Rows can vanish between the mouse move and the tip, so any row outside the model gives an
    // empty text.
    if (row < 0 || row >= model_.rowCount())
        return {};
    const ListRow& r = model_.row(row);
    auto cell = [&r](int column) { return QString::fromStdString(r.cell(static_cast<size_t>(column))); };
    return cell(kOutputColumn) + QLatin1Char('\n') + cell(kSourceColumn) + QStringLiteral("  ") + cell(kTimeColumn);
}

Qt::Alignment TitleTreeList::columnAlignment(int column) const
{
    // The header model keeps the alignment as an int with both directions; only the horizontal
    // part is wanted, since the drawing code adds the vertical one.
    QVariant a = headerModel_->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    return Qt::Alignment(a.toInt()) & Qt::AlignHorizontal_Mask;
}

int TitleTreeList::topRow() const
{
    return verticalScrollBar()->value();
}

int TitleTreeList::x0() const
{
    return -horizontalScrollBar()->value();
}

int TitleTreeList::contentWidth() const
{
    int width = 0;
    for (int j = 0; j < kColumnCount; ++j)
        width += columnWidth(j);
    return width;
}

int TitleTreeList::columnLeft(int column) const
{
    // Passing kColumnCount is allowed and gives the right edge of the last column, which
    // paintEvent() uses for the final grid line.
    int x = x0();
    for (int j = 0; j < column; ++j)
        x += columnWidth(j);
    return x;
}

QRect TitleTreeList::rowRect(int row) const
{
    // With 20-pixel rows and row 3 on top, row 5 starts at y 40. Rows above the top one get a
    // negative y, and the x moves left as the list scrolls.
    return QRect(x0(), (row - topRow()) * rowHeight_, contentWidth(), rowHeight_);
}

int TitleTreeList::fullyVisibleRows() const
{
    // A row cut off at the bottom does not count. The result is 0 in a viewport lower than one
    // row, which is why callers raise it to 1.
    return viewport()->height() / rowHeight_;
}

void TitleTreeList::measureRows()
{
    QFontMetrics metrics(font());
    rowHeight_ = metrics.height() + metrics.leading() + 4;
}

void TitleTreeList::updateGeometries()
{
    const int headerHeight = header_->sizeHint().height();
    // The margin is reserved first, so that the viewport geometry read next already leaves the
    // strip above it where the header goes.
    setViewportMargins(0, headerHeight, 0, 0);
    QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
}

void TitleTreeList::updateScrollBars()
{
    const int page = std::max(1, fullyVisibleRows());
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    // The range is the highest possible top row: 30 rows with 10 fully visible allow 0 to 20, and
    // a list that fits allows only 0.
    verticalScrollBar()->setRange(0, std::max(0, model_.rowCount() - page));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(kImage);
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - viewport()->width()));
}

void TitleTreeList::repaintAll()
{
    // A repaint asked for during suspension is dropped, not remembered; redrawResumed() makes up
    // for it with one full update.
    if (!redrawSuspended_)
        viewport()->update();
}

void TitleTreeList::repaintRow(int row)
{
    if (!redrawSuspended_ && row >= 0 && row < model_.rowCount())
        viewport()->update(rowRect(row));
}

void TitleTreeList::rowInserted(int)
{
    updateScrollBars();
    repaintAll();
}

void TitleTreeList::rowDeleted(int)
{
    updateScrollBars();
    repaintAll();
}

void TitleTreeList::rowChanged(int row)
{
    repaintRow(row);
}

void TitleTreeList::selectionChanged(int)
{
    // The row that loses the selection changes its look as well as the new one, so a single row
    // would not be enough.
    repaintAll();
}

void TitleTreeList::redrawSuspended()
{
    redrawSuspended_ = true;
}

void TitleTreeList::redrawResumed()
{
    // The flag does not count, so the first resume ends the suspension whatever number of suspends
    // came before.
    redrawSuspended_ = false;
    updateScrollBars();
    viewport()->update();
}

void TitleTreeList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The order matters: the margins settle the viewport size, fitLastColumn() settles the content
    // width, and the scroll bars are computed from both.
    updateGeometries();
    fitLastColumn();
    updateScrollBars();
}

bool TitleTreeList::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = hitTest(help->pos()).row;
    if (row < 0)
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), rowToolTip(row), viewport(), rowRect(row));
    return true;
}

void TitleTreeList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The font decides the row height and the header height, and with them the page size, so all
    // three are worked out again.
    if (event->type() == QEvent::FontChange) {
        measureRows();
        updateGeometries();
        updateScrollBars();
        viewport()->update();
    }
}

void TitleTreeList::scrollContentsBy(int, int)
{
    // The header is not part of the scrolled viewport and has to be shifted by hand. The deltas
    // are ignored because everything is repainted.
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

// ---- drawing

void TitleTreeList::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, palette().color(QPalette::Base));
    // Starts at the top row and stops at the first one below the viewport, so the cost depends on
    // the visible rows and not on the length of the list.
    for (int row = topRow(); row < model_.rowCount(); ++row) {
        QRect r = rowRect(row);
        if (r.top() >= viewport()->height())
            break;
        if (r.intersects(clip))
            drawRow(p, row, clip);
    }
    // Grid lines between rows and between columns.
    const QColor grid = palette().color(QPalette::Button);
    // Drawn after the rows so that their backgrounds do not cover the lines. The top row starts at
    // y 0, so with 20-pixel rows the lines fall at 19, 39 and so on, down past the last row.
    for (int y = rowHeight_ - 1; y < viewport()->height(); y += rowHeight_)
        horizontalLine(p, y, 0, viewport()->width(), grid);
    for (int j = 1; j <= kColumnCount; ++j)
        verticalLine(p, columnLeft(j) - 1, 0, viewport()->height(), grid);
}

// Paints one row in layers: icon and connectors, then the background from the label side on, the
// focus cell, the check box, and the texts last. Each layer covers part of the one before, so they
// cannot be swapped freely.
void TitleTreeList::drawRow(QPainter& p, int rowIndex, const QRect& clip)
{
    const ListRow& row = model_.row(rowIndex);
    const TreeNode& node = *row.node;
    const QRect r = rowRect(rowIndex);
    const int x = r.left();
    const int d = node.indent;
    const int right0 = x + columnWidth(0); // E
    const bool selected = model_.selectedRow() == rowIndex;
    const QColor background = palette().color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor foreground = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);

    const int icon = iconFor(node);
    // The icon is worked out at paint time and written back only on a difference, so painting an
    // unchanged row leaves the model alone.
    if (icon != row.icon)
        model_.setRowIcon(rowIndex, icon);
    const int bottom = r.top() + rowHeight_;
    // Centres the icon: for a row from 20 to 40 and an image of 16, 40 - 16 - (24 - 20) / 2 gives
    // 22.
    const int iconY = bottom - kImage - (bottom - kImage - r.top()) / 2;
    const int iconX = x + d * kImage;
    if (iconX < right0) {
        p.save();
        // The clip keeps the icon inside column 0. It is undone before drawTreePart(), whose
        // connectors lie to the left of the icon.
        p.setClipRect(QRect(iconX, r.top(), right0 - iconX, rowHeight_), Qt::IntersectClip);
        p.drawPixmap(iconX, iconY, treeImage(icon));
        p.restore();
        drawTreePart(p, node, r, right0);
    }

    // The background starts just right of the icon, leaving the tree part unhighlighted. In a
    // narrow column 0 it is held at the column's right edge, so the other cells still get their
    // background.
    const int xL = std::min(x + (d + 1) * kImage + 2, right0);
    p.fillRect(QRect(xL, r.top(), r.right() + 1 - xL, rowHeight_), background);
    if (selected && focusColumn_ == 0)
        drawFocusCell(p, QRect(xL, r.top(), right0 - xL, rowHeight_));

    const int labelX = labelLeft(x, d);
    if (labelX < right0)
        p.drawPixmap(checkLeft(x, d), iconY, checkBoxImage(row.checked));

    p.setPen(foreground);
    p.setBackground(background);
    // The text paints the row's background behind its glyphs, even over the focus cell's fill. The
    // mode is set back at the end, because the same painter goes on to other rows.
    p.setBackgroundMode(Qt::OpaqueMode);
    const QRect label(labelX, r.top(), right0 - labelX, rowHeight_);
    const QString text = shortenText(cellText(row, 0), label.width(), kLabelMargin, p.fontMetrics());
    drawCellText(p, label.adjusted(kLabelInset, 0, -kLabelInset, 0), Qt::AlignLeft, text);
    drawCells(p, row, r, selected, clip);
    p.setBackgroundMode(Qt::TransparentMode);
}

void TitleTreeList::drawCells(QPainter& p, const ListRow& row, const QRect& r, bool selected, const QRect& clip)
{
    int left = r.left() + columnWidth(0);
    // The width is added before j moves on, so it belongs to the column just handled; being in the
    // loop header, this also happens for skipped cells.
    for (int j = 1; j < kColumnCount; left += columnWidth(j), ++j) {
        const QRect cell(left, r.top(), columnWidth(j), rowHeight_);
        if (cell.width() <= 0 || !cell.intersects(clip))
            continue;
        if (selected && focusColumn_ == j)
            drawFocusCell(p, cell);
        const QString text = cellText(row, j);
        if (text.isEmpty())
            continue;
        const bool fits = fitsUnshortened(text, cell.width(), kCellMargin, p.fontMetrics());
        // A shortened text is drawn from the left whatever the column's alignment, so that its
        // beginning stays in view.
        drawCellText(p, cell.adjusted(kCellInset, 0, -kCellInset, 0),
                     fits ? columnAlignment(j) : Qt::AlignLeft,
                     fits ? text : shortenText(text, cell.width(), kCellMargin, p.fontMetrics()));
    }
}

void TitleTreeList::drawFocusCell(QPainter& p, const QRect& cell)
{
    if (cell.width() <= 0)
        return;
    p.fillRect(cell, kFocusCellColour);
    // A dotted rectangle that inverts what lies below it, as focus marks do.
    p.save();
    // Combining white with the pixels below by exclusive or inverts them, so the dots stand out on
    // any fill.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen dots(Qt::white, 1);
    dots.setCosmetic(true);
    dots.setDashPattern({1, 1});
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    p.setBackgroundMode(Qt::TransparentMode);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk to stay inside the cell.
    p.drawRect(cell.adjusted(0, 0, -1, -1));
    p.restore();
}

void TitleTreeList::drawTreePart(QPainter& p, const TreeNode& node, const QRect& r, int right0)
{
    const int top = r.top();
    const int bottom = top + rowHeight_;
    const int ym = middleLine(top, rowHeight_);
    const int xd = depthX(r.left(), node.indent);

    if (node.parent) {
        // The line goes on to the next row when a sibling follows, and stops at the middle for the
        // last child, forming a corner.
        verticalLine(p, xd, top, hasLaterSibling(node) ? bottom : ym, kConnectorColour);
        horizontalLine(p, ym, xd, std::min(xd + kHalf, right0), kConnectorColour);
        // An ancestor with a later sibling has its line running through this row to reach that
        // sibling. The walk ends at the node without a parent, which has no connector.
        for (const TreeNode* a = node.parent; a->parent; a = a->parent)
            if (hasLaterSibling(*a))
                verticalLine(p, depthX(r.left(), a->indent), top, bottom, kConnectorColour);
    }
    if (!node.hasChildren())
        return;
    // Drawn after the connectors, so that the white fill hides the part of them that crosses the
    // box.
    const QRect box = plusMinusBoxAt(xd, ym);
    p.fillRect(box, Qt::white);
    horizontalLine(p, box.top(), box.left(), box.left() + kBoxSize, kBoxFrameColour);
    horizontalLine(p, box.bottom(), box.left(), box.left() + kBoxSize, kBoxFrameColour);
    verticalLine(p, box.left(), box.top(), box.top() + kBoxSize, kBoxFrameColour);
    verticalLine(p, box.right(), box.top(), box.top() + kBoxSize, kBoxFrameColour);
    // The end point is left out, so the stroke covers five pixels, from xd - 2 to xd + 2; the
    // upright stroke below turns it into a plus.
    horizontalLine(p, ym, xd - 2, xd + 3, Qt::black);
    if (node.collapsed)
        verticalLine(p, xd, ym - 2, ym + 3, Qt::black);
    else
        verticalLine(p, xd + kImage, top + kImage + (rowHeight_ - kImage) / 2, bottom, kConnectorColour);
}

// ---- mouse

TitleTreeList::Hit TitleTreeList::hitTest(QPoint p) const
{
    // Integer division truncates toward zero, so without this check a y of -5 would count as the
    // top row.
    if (p.y() < 0 || p.x() < 0)
        return {};
    // With 20-pixel rows and row 3 on top, a y of 45 gives 3 + 2 = row 5.
    const int row = topRow() + p.y() / rowHeight_;
    if (row >= model_.rowCount())
        return {};
    for (int j = 0; j < kColumnCount; ++j) {
        const int left = columnLeft(j);
        if (p.x() >= left && p.x() < left + columnWidth(j))
            return {row, j};
    }
    return {};
}

QRect TitleTreeList::plusMinusBox(int row) const
{
    const QRect r = rowRect(row);
    return plusMinusBoxAt(depthX(r.left(), model_.row(row).node->indent), middleLine(r.top(), rowHeight_));
}

// Tells the host about the press, then handles the check box and the plus/minus box. It returns
// true when the press is used up, or its row is gone, and the caller must not go on to select.
bool TitleTreeList::pressOnRow(const Hit& hit, QPoint p)
{
    TreeNode* node = model_.nodeAtRow(hit.row);
    emit rowClicked(node, node->parent == nullptr);
    // The host may have changed the rows while it was told.
    node = model_.nodeAtRow(hit.row);
    if (!node)
        return true;
    const int zone = checkLeft(rowRect(hit.row).left(), node->indent);
    // A press on the check box does not end the handling, so the row is selected as well.
    if (p.x() > zone && p.x() < zone + kImage)
        model_.pressCheckBox(hit.row);
    if (node->hasChildren() && plusMinusBox(hit.row).contains(p)) {
        toggleExpansion(node, hit.row);
        return true;
    }
    return false;
}

void TitleTreeList::toggleExpansion(TreeNode* node, int row)
{
    int last = 0;
    // Expanding can add many rows; with redrawing suspended they cost one repaint at the end
    // instead of one each.
    model_.suspendRedraw();
    if (node->collapsed)
        last = model_.expandNode(node, row);
    else
        model_.collapseNode(node);
    model_.resumeRedraw();
    repaintRow(row);
    ensureRowVisible(last, true);
}

void TitleTreeList::handlePress(QMouseEvent* event)
{
    // Taking the focus ends an open edit box, which may commit its text, so this comes before the
    // row is looked up.
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    const Hit hit = hitTest(p);
    if (hit.row < 0 || pressOnRow(hit, p))
        return;
    focusColumn_ = hit.column;
    scrollColumnIntoView(hit.column);
    model_.selectRow(hit.row);
    // The row may have been selected already with only the focus column changing, so it is
    // repainted explicitly.
    repaintRow(hit.row);
}

void TitleTreeList::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        handlePress(event);
    } else if (event->button() == Qt::RightButton) {
        // The node is looked up before handlePress(), which can scroll the columns or change the
        // rows under the mouse.
        const Hit hit = hitTest(event->position().toPoint());
        TreeNode* pressed = hit.row >= 0 ? model_.nodeAtRow(hit.row) : nullptr;
        handlePress(event);
        // Only a node still listed is told (the press may have changed rows).
        if (pressed && model_.rowOfNode(pressed) < 0)
            pressed = nullptr;
        showPopupMenu(pressed, event->globalPosition().toPoint());
    }
}

void TitleTreeList::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    const Hit hit = hitTest(p);
    // Qt sends the second press of a double click here instead of to mousePressEvent(), so the
    // boxes are handled again and quick clicks on them all count.
    if (hit.row < 0 || pressOnRow(hit, p))
        return;
    const int selected = model_.selectedRow();
    TreeNode* node = model_.nodeAtRow(selected);
    if (node && node->hasChildren())
        toggleExpansion(node, selected);
}

// Releases end nothing: rows are never dragged.
void TitleTreeList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void TitleTreeList::showPopupMenu(TreeNode* pressed, QPoint globalPos)
{
    QMenu menu(this);
    auto add = [&menu](const char* text, int command) {
        menu.addAction(QString::fromLatin1(text))->setData(command);
    };
    add("Rename", kCommandRename);
    add("Preview...", kCommandPreview);
    menu.actions().last()->setShortcut(Qt::Key_F3);
    menu.addSeparator();
    add("Check All", kCommandCheckAll);
    add("Uncheck All", kCommandUncheckAll);
    add("Check Main Feature", kCommandCheckMainFeature);
    menu.addSeparator();
    add("Property...", kCommandProperty);
    menu.actions().last()->setEnabled(false);
    // Told before exec(), which blocks until the menu closes. A press beside the rows still opens
    // the menu, but without this notice.
    if (pressed)
        model_.notifyPopup(*pressed);
    if (QAction* chosen = menu.exec(globalPos); chosen && chosen->isEnabled())
        emit menuCommand(chosen->data().toInt());
}

void TitleTreeList::scrollColumnIntoView(int column)
{
    if (model_.rowCount() == 0)
        return;
    const int x = columnLeft(column);
    if (x < 0 || x + columnWidth(column) > viewport()->width()) {
        // x is relative to the viewport, so adding it brings the column's left edge to the
        // viewport's: at value 100 a column at -40 gives 60. The scroll bar limits the result to
        // its range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x);
        viewport()->update();
    }
}

void TitleTreeList::ensureRowVisible(int row, bool partialOk)
{
    if (row < 0 || row >= model_.rowCount())
        return;
    const int top = (row - topRow()) * rowHeight_;
    // The last pixel row that must be visible. In a viewport 110 high with 20-pixel rows and row 0
    // on top, row 5 starts at 100 and passes when a partial view is enough; otherwise its end at
    // 119 is too low and row 1 becomes the top.
    const int limit = partialOk ? top : top + rowHeight_ - 1;
    if (row < topRow())
        verticalScrollBar()->setValue(row);
    else if (limit >= viewport()->height())
        verticalScrollBar()->setValue(row - std::max(1, fullyVisibleRows()) + 1);
}

// ---- keyboard

void TitleTreeList::keyPressEvent(QKeyEvent* event)
{
    const int selected = model_.selectedRow();
    // Tells the keypad's signs from those of the main keys, which fall through to the base class.
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Right:
        moveFocusColumn(1);
        return;
    case Qt::Key_Left:
        moveFocusColumn(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected < 0)
            break;
        openEditBox();
        return;
    case Qt::Key_Space:
        model_.toggleCheck(selected);
        return;
    case Qt::Key_Delete:
        model_.deleteNode(model_.nodeAtRow(selected), selected);
        return;
    case Qt::Key_F3:
        emit menuCommand(kCommandPreview);
        return;
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        if (!keypad)
            break;
        numpadCommand(event->key());
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        moveSelection(event->key());
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TitleTreeList::moveFocusColumn(int step)
{
    const int next = focusColumn_ + step;
    // The focus column stops at either end and does not wrap around.
    if (next < 0 || next >= kColumnCount)
        return;
    focusColumn_ = next;
    scrollColumnIntoView(next);
    repaintRow(model_.selectedRow());
}

void TitleTreeList::moveSelection(int key)
{
    const int count = model_.rowCount();
    if (count == 0)
        return;
    const int from = std::max(model_.selectedRow(), 0);
    // One row less than a full page, so that a row of the old page stays in view: 10 visible rows
    // move by 9.
    const int page = std::max(1, fullyVisibleRows() - 1);
    int to = from;
    switch (key) {
    // Without a selection, Up and Down both choose the first row.
    case Qt::Key_Up: to = model_.selectedRow() < 0 ? 0 : from - 1; break;
    case Qt::Key_Down: to = model_.selectedRow() < 0 ? 0 : from + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    case Qt::Key_PageUp: to = from - page; break;
    case Qt::Key_PageDown: to = from + page; break;
    default: break;
    }
    // Steps past either end stop there: row 95 of 100 plus a page of 9 gives 104, held at 99.
    to = std::clamp(to, 0, count - 1);
    model_.selectRow(to);
    ensureRowVisible(to, false);
}

void TitleTreeList::numpadCommand(int key)
{
    const int selected = model_.selectedRow();
    TreeNode* node = model_.nodeAtRow(selected);
    if (!node)
        return;
    WaitCursor wait;
    if (key == Qt::Key_Asterisk) {
        int last = 0;
        model_.suspendRedraw();
        model_.expandSubtree(node, last);
        model_.resumeRedraw();
        viewport()->update();
        ensureRowVisible(last, true);
    } else if (key == Qt::Key_Plus) {
        const int last = model_.expandNode(node, selected);
        repaintRow(selected);
        ensureRowVisible(last, true);
    } else {
        model_.collapseNode(node);
        repaintRow(selected);
    }
}

void TitleTreeList::openEditBox()
{
    const int selected = model_.selectedRow();
    const TreeNode* node = model_.nodeAtRow(selected);
    if (!node)
        return;
    // An edit box the user cannot see would take typing blind.
    ensureRowVisible(selected, false);
    // Read only after ensureRowVisible(), because scrolling changes where the row lies.
    const QRect r = rowRect(selected);
    InPlaceEdit::Place place;
    if (focusColumn_ == 0) {
        // The box covers the label alone, so the icon and the check box stay in view beside it.
        const int left = labelLeft(r.left(), node->indent);
        place.rect = QRect(left, r.top(), r.left() + columnWidth(0) - left, rowHeight_);
    } else {
        int left = columnLeft(focusColumn_);
        if (left < 0 || left > viewport()->width()) {
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left);
            // Scrolling has moved the column, and the scroll bar may have stopped short of the
            // wanted value, so the position is read again.
            left = columnLeft(focusColumn_);
        }
        const int right = std::min(left + columnWidth(focusColumn_), viewport()->width());
        place.rect = QRect(left, r.top(), right - left, rowHeight_);
        place.controlId = InPlaceEdit::kCellControlId;
        place.alignment = columnAlignment(focusColumn_);
    }
    // The box deletes itself when it closes. The callback gets the row number and not the node,
    // since the node could be gone by then.
    edit_ = new InPlaceEdit(this, selected, focusColumn_, cellText(model_.row(selected), focusColumn_), place,
                            [this](int row, int column, std::optional<QString> text) {
                                commitEdit(row, column, text);
                            });
}

void TitleTreeList::commitEdit(int row, int column, const std::optional<QString>& text)
{
    // A cancelled edit brings no text, and the row may no longer exist; both leave everything as
    // it was.
    TreeNode* node = model_.nodeAtRow(row);
    if (!text || !node || column < 0 || column >= kColumnCount)
        return;
    std::string value = text->toStdString();
    if (value == "Bugs: Impossible")
        value += " (selfconfidence allright)";
    // The output name is what the conversion writes, not only what the row
    // shows: title and chapter rows rename their output through the host.
    if (column == kOutputColumn && renameOutput_ && (node->level == 1 || node->level == 2)) {
        // An empty output name is refused and the old one stays; cells that skip the renaming may
        // be emptied.
        if (value.empty())
            return;
        // The host's answer, not the typed text, is what gets stored and shown.
        value = renameOutput_(row, value);
    }
    if (column == 0)
        node->record.text = value;
    else
        node->record.setSubItem(static_cast<size_t>(column - 1), value);
    // Drawing reads the row's cells and not the node's record, so the new text has to go into
    // both. In the record, column 0 is the text itself and column 2 is sub-item 1.
    model_.setCellText(row, static_cast<size_t>(column), value);
}
