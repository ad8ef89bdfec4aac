/*
 * Carries a small edit box from creation to its single report. The constructor places, fills,
 * shows and focuses the box. Enter and Escape just hand the focus back to the list, and the focus
 * loss that follows leads to finish(), which reports and closes. The finished_ flag, also set by
 * abandon() and the destructor, keeps a second ending from reporting.
 */
#include "controls/widgets/in_place_edit.h"

#include <QAbstractScrollArea>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

namespace {

constexpr int kGrowthSlack = 5;

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Keys that a dialog or window shortcut would otherwise take from the box.
bool keepsFromWindow(const QKeyEvent& key)
{
    return isEnter(key.key()) || key.key() == Qt::Key_Escape || key.key() == Qt::Key_Delete ||
           (key.modifiers() & Qt::ControlModifier);
}

} // namespace

InPlaceEdit::InPlaceEdit(QAbstractScrollArea* list, int row, int column, const QString& initialText,
                         const Place& place, EndReport report)
    : QLineEdit(list->viewport()), list_(list), row_(row), column_(column),
      controlId_(place.controlId), report_(std::move(report))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A thin plain border, as the box sits inside a row.
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; padding: 0px; margin: 0px; }"));
    // growToText() measures with the list's font, so the box has to draw with the same one.
    setFont(list->font());
    setAlignment(place.alignment | Qt::AlignVCenter);
    setGeometry(place.rect);
    setText(initialText);
    setCursorPosition(0);
    deselect();
    connect(this, &QLineEdit::textEdited, this, [this] { growToText(); });
    show();
    setFocus(Qt::OtherFocusReason);
}

InPlaceEdit::~InPlaceEdit()
{
    finished_ = true;
}

void InPlaceEdit::abandon()
{
    finished_ = true;
    report_ = nullptr;
}

bool InPlaceEdit::event(QEvent* event)
{
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of firing a
    // matching shortcut.
    if (event->type() == QEvent::ShortcutOverride && keepsFromWindow(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void InPlaceEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Set before the focus moves, because finish() runs from the focus loss and reads it.
        cancelled_ = true;
        list_->setFocus(Qt::OtherFocusReason);
    } else if (isEnter(event->key())) {
        list_->setFocus(Qt::OtherFocusReason);
    } else {
        QLineEdit::keyPressEvent(event);
    }
    // Nothing typed into the box reaches the list behind it.
    event->accept();
}

void InPlaceEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The box's own context menu borrows the focus without ending the edit.
    if (event->reason() != Qt::PopupFocusReason)
        finish();
}

void InPlaceEdit::growToText()
{
    int needed = QFontMetrics(list_->font()).horizontalAdvance(text()) + kGrowthSlack;
    if (width() >= needed)
        return;
    // At x 100 with 95 needed and a viewport 180 wide, right is 180 and the box becomes 80 wide.
    int right = std::min(x() + needed, list_->viewport()->width());
    if (right > x() + width())
        resize(right - x(), height());
}

void InPlaceEdit::finish()
{
    if (finished_)
        return;
    // Set before the report runs, since the callback or close() can move the focus and enter
    // finish() again.
    finished_ = true;
    EndReport report = std::move(report_);
    if (report)
        report(row_, column_, cancelled_ ? std::nullopt : std::optional<QString>(text()));
    close();
}
