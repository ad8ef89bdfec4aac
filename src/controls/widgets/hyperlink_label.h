// HyperlinkLabel: a label that is a web link. Its underlined text is blue
// until an address opened, purple after, and the highlight colour while the
// mouse is over it (the mouse is held by the label until it leaves); the
// pointing-hand cursor and a tooltip with the address. A click opens the
// address through the desktop, falling back to the desktop's opener program
// with the address as its one argument (platform/opener.h); a failure beeps
// and shows "Unable to open hyperlink:" with the reason in a warning box.
// The label is sized to its text, so only the text is clickable.
// User-interface thread only.
#pragma once

#include "platform/opener.h"

#include <QColor>
#include <QLabel>
#include <QUrl>

#include <functional>
#include <optional>

class HyperlinkLabel : public QLabel {
    Q_OBJECT
public:
    // How an address is opened; a test puts fakes in.
    struct Opener {
        // True when the desktop opened the address (QDesktopServices by default).
        std::function<bool(const QUrl&)> desktop;
        // Starts the fallback program (startProgram by default).
        ProgramStarter start;
    };

    static constexpr QColor kUnvisitedColour{0, 0, 238};
    static constexpr QColor kVisitedColour{85, 26, 139};

    // An empty `url` takes the text; an empty text takes the url.
    explicit HyperlinkLabel(const QString& text = {}, const QString& url = {}, QWidget* parent = nullptr);

    QString url() const { return url_; }
    // Stores the address, fits the label again and shows the address as its tooltip.
    void setUrl(const QString& url);
    void setOpener(Opener opener);

    bool isVisited() const { return visited_; }
    bool isHovering() const { return hovering_; }
    QColor textColour() const;

    // Sizes the label to its text, keeping the side its alignment names:
    // the left edge, the right edge (Qt::AlignRight) or the centre
    // (Qt::AlignHCenter); vertically the top, or the middle (Qt::AlignVCenter).
    void fitToText();

    // Opens the address as a click does: true on success; on failure the
    // beep and the message box come first.
    bool open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void endHover();
    // The table's result code of a failed open; none when the address opened.
    std::optional<int> openFailure() const;

    QString url_;
    Opener opener_;
    bool hovering_ = false;
    bool visited_ = false;
};

// The message for a failed open: "Unable to open hyperlink:\n\n" and the
// reason for `result`, a code of the table the program has always shown
// (2 file not found, 5 access denied, 31 no associated program, ...).
QString hyperlinkErrorText(int result);

// The table's code for an errno from starting the opener program; an errno
// the table has no row for gives 100 + errno, an unknown error.
int hyperlinkResultForErrno(int err);
