// The one-line edit box the title list opens over a cell. It starts with the
// cell's text and the caret at the start, grows to the right while the user
// types (never past the list's drawing area), and ends on Enter, Escape or
// any loss of focus: it then reports the text (none after Escape) once and
// deletes itself. Enter, Escape, Delete and every other key stay in the box.
//
// The box is a child of the list's viewport; the list must outlive it or
// call abandon() before it goes. User-interface thread only.
#pragma once

#include <QLineEdit>
#include <QRect>

#include <functional>
#include <optional>

class QAbstractScrollArea;

class InPlaceEdit : public QLineEdit {
public:
    static constexpr int kLabelControlId = 4659; // column 0
    static constexpr int kCellControlId = 4660;  // any other column

    // Called once when the box ends; no text when the edit was cancelled.
    using EndReport = std::function<void(int row, int column, std::optional<QString> text)>;

    struct Place {
        QRect rect; // in the list's viewport
        int controlId = kLabelControlId;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    // Shows the box over `place`, focused; `list` gets the focus back and
    // lends its font and right edge.
    InPlaceEdit(QAbstractScrollArea* list, int row, int column, const QString& initialText,
                const Place& place, EndReport report);
    ~InPlaceEdit() override;

    int row() const { return row_; }
    int column() const { return column_; }
    int controlId() const { return controlId_; }

    // The list is going away: end without a report.
    void abandon();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void growToText();
    void finish();

    QAbstractScrollArea* list_;
    int row_;
    int column_;
    int controlId_;
    bool cancelled_ = false;
    bool finished_ = false;
    EndReport report_;
};
