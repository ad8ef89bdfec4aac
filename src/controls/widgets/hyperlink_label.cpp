/*
 * Draws a text as a link and opens its address when the left button is pressed. A press runs
 * open(), which tries the desktop first and the opener program second; an errno from the latter
 * becomes a result code and then a message. The first mouse move over the label starts the hover
 * and grabs the mouse, and endHover is the one place that gives it back. The hover and visited
 * flags together choose the text colour.
 */
#include "controls/widgets/hyperlink_label.h"

#include "platform/notice.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <cerrno>

namespace {

struct ResultText {
    int result;
    const char* text;
};

constexpr ResultText kResultTexts[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

struct ErrnoResult {
    int err;
    int result;
};

// Several errno values may share a code: ENOTDIR, ELOOP and ENAMETOOLONG all give 3. EAGAIN gives
// 0, which here is a failure and not success.
constexpr ErrnoResult kErrnoResults[] = {
    {EAGAIN, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {ELOOP, 3}, {ENAMETOOLONG, 3}, {EACCES, 5},
    {EPERM, 5},  {ENOMEM, 8}, {ENOEXEC, 11}, {E2BIG, 8}, {ETXTBSY, 26},
};

// Drops the horizontal flags, so the result can be compared with a single vertical one.
Qt::Alignment verticalPart(Qt::Alignment a)
{
    return a & Qt::AlignVertical_Mask;
}

} // namespace

QString hyperlinkErrorText(int result)
{
    // This text stands unless the table has a row for the code.
    QString reason = QStringLiteral("Unknown Error (%1) occurred.").arg(result);
    for (const ResultText& r : kResultTexts)
        if (r.result == result)
            reason = QString::fromUtf8(r.text);
    return QStringLiteral("Unable to open hyperlink:\n\n") + reason;
}

int hyperlinkResultForErrno(int err)
{
    for (const ErrnoResult& e : kErrnoResults)
        if (e.err == err)
            return e.result;
    // The offset keeps unlisted values clear of the table's codes, which end at 32. On Linux EIO
    // is 5 and gives 105, where a plain 5 would read as access denied.
    return 100 + err;
}

HyperlinkLabel::HyperlinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text.isEmpty() ? url : text, parent), url_(url.isEmpty() ? text : url)
{
    opener_.desktop = [](const QUrl& u) { return QDesktopServices::openUrl(u); };
    opener_.start = startProgram;
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    // Without tracking, moves arrive only while a button is down, and the hover starts from a
    // move.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url_);
    // Comes after the font is set, as the size is measured with it.
    fitToText();
}

void HyperlinkLabel::setUrl(const QString& url)
{
    url_ = url;
    fitToText();
    setToolTip(url_);
}

// Replaces both functions at once; `desktop` must be callable, as openFailure calls it without a
// test.
void HyperlinkLabel::setOpener(Opener opener)
{
    opener_ = std::move(opener);
}

QColor HyperlinkLabel::textColour() const
{
    if (hovering_)
        return palette().color(QPalette::Highlight);
    return visited_ ? kVisitedColour : kUnvisitedColour;
}

QSize HyperlinkLabel::sizeHint() const
{
    QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()), fm.height()};
}

QSize HyperlinkLabel::minimumSizeHint() const
{
    return sizeHint();
}

// A label at x 10, 200 wide, with text 80 wide goes to x 70 when centred and to x 130 when
// right-aligned, where its right edge stays at 209. Moving the top or left edge keeps the opposite
// one, so height and width are set afterwards. A second call with the same text moves nothing.
void HyperlinkLabel::fitToText()
{
    QSize text = sizeHint();
    QRect r = geometry();
    if (verticalPart(alignment()) == Qt::AlignVCenter)
        r.setTop(r.top() + (r.height() - text.height()) / 2);
    r.setHeight(text.height());
    if (alignment() & Qt::AlignHCenter)
        r.setLeft(r.left() + (r.width() - text.width()) / 2);
    else if (alignment() & Qt::AlignRight)
        r.setLeft(r.right() + 1 - text.width());
    r.setWidth(text.width());
    setGeometry(r);
}

void HyperlinkLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(textColour());
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

void HyperlinkLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (!hovering_) {
        hovering_ = true;
        repaint();
        // Moves outside the label keep coming while it holds the mouse, which lets the branch
        // below notice that the pointer has left.
        grabMouse();
    } else if (!rect().contains(e->position().toPoint())) {
        endHover();
    }
    QLabel::mouseMoveEvent(e);
}

void HyperlinkLabel::leaveEvent(QEvent* e)
{
    endHover();
    QLabel::leaveEvent(e);
}

void HyperlinkLabel::hideEvent(QHideEvent* e)
{
    // If the hover stayed set, the next move after showing the label again would not grab the
    // mouse.
    endHover();
    QLabel::hideEvent(e);
}

void HyperlinkLabel::endHover()
{
    // The several callers may overlap; the mouse is released once for each hover.
    if (!hovering_)
        return;
    hovering_ = false;
    releaseMouse();
    repaint();
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        open();
    QLabel::mousePressEvent(e);
}

std::optional<int> HyperlinkLabel::openFailure() const
{
    // fromUserInput completes an address written without a scheme; the fallback below gets the
    // text as it was stored.
    if (opener_.desktop(QUrl::fromUserInput(url_)))
        return std::nullopt;
    int err = openWithDesktopOpener(url_.toStdString(), opener_.start);
    if (err == 0)
        return std::nullopt;
    // The code travels in an optional because 0 is itself one of the failure codes.
    return hyperlinkResultForErrno(err);
}

bool HyperlinkLabel::open()
{
    std::optional<int> failure = openFailure();
    // A failed attempt also clears the mark left by an earlier success.
    visited_ = !failure;
    if (failure) {
        // The box needs the mouse the label holds while hovered.
        endHover();
        QApplication::beep();
        QMessageBox::warning(this, QString::fromUtf8(kProgramCaption), hyperlinkErrorText(*failure));
    }
    update();
    return visited_;
}
