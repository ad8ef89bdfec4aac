/*
 * Reads tips one at a time from an open text file and shows them in a fixed-layout dialog. The
 * constructor loads the start-up setting, opens the file at the stored position, reads a first tip
 * and only then builds the controls from that result. The open stream is the shared state: its
 * position is the place to be remembered, and a null stream means that no more tips can be read.
 * The destructor saves the position and closes the stream.
 */
#include "app/tip_dialog.h"

#include "app/dialog_units.h"
#include "app/pictures.h"
#include "platform/app_profile.h"
#include "platform/notice.h"
#include "platform/file_places.h"
#include "platform/regular_file.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr const char* kSection = "Tip";
constexpr const char* kDidYouKnow = "Did you know...";
constexpr const char* kNoTipsFile = "Tips file does not exist in the prescribed directory";
constexpr const char* kTroubleReading = "Trouble reading the tips file";
// A line is read with at most this many characters; the rest of a longer
// line is read as the next line.
constexpr int kMaxLine = 999;

// Judges a line by its first character alone, so an indented tip is skipped like a comment. The
// '\0' case covers an empty string.
bool isTipLine(const char* line)
{
    switch (line[0]) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ';':
    case '\0':
        return false;
    default:
        return true;
    }
}

// The file's creation time (its modification time where the file system
// keeps no creation time) in local time as "Www Mmm dd hh:mm:ss yyyy", the
// day blank-padded; English names whatever the locale, so a change of
// locale does not count as a new file.
std::string creationStamp(std::FILE* file)
{
    struct statx st {};
    // An empty path with AT_EMPTY_PATH makes statx examine the open descriptor, so the stamp
    // belongs to the very file being read, even if its path now leads to another one.
    if (statx(fileno(file), "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &st) != 0)
        return {};
    // stx_mask tells which fields were really filled in; without the test, a missing creation time
    // would be read as zero.
    time_t when = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
    std::tm local {};
    localtime_r(&when, &local);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    // With a four-digit year the text takes 24 characters, which fits the 32-byte buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

// The tip as shown: without its line end.
QString shownText(const std::string& tip)
{
    QString text = QString::fromStdString(tip);
    // The loop takes off both characters of a "\r\n" ending, in whatever order they stand.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// Sets both colours together, so that a dark desktop theme cannot leave light text on the white
// area.
QPalette whiteArea(QPalette palette)
{
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

QFont tipFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    f.setPointSize(8);
    return f;
}

// Exactly one leading character is dropped: "/embedding" matches, while "--Embedding" leaves
// "-Embedding" and does not.
bool suppressesTip(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1Char('/')))
        return false;
    QString flag = argument.mid(1);
    return flag.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
           flag.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0;
}

} // namespace

TipDialog::TipDialog(QWidget* parent, const std::string& tipsPath) : QDialog(parent)
{
    // The stored value is inverted: 0 means show, so a profile without the key shows the tips.
    showAtStartup_ = appProfileInt(kSection, "StartUp", 0) == 0;
    // Must come before buildControls(), which takes the label's text and the state of Next Tip
    // from what was read here.
    openTips(tipsPath.empty() ? shippedFile("tips.txt") : tipsPath);
    buildControls();
}

TipDialog::~TipDialog()
{
    // Without a stream there is no position to save, so the stored FilePos stays as it was.
    if (!tipsFile_)
        return;
    writeAppProfileInt(kSection, "FilePos", static_cast<int>(std::ftell(tipsFile_)));
    std::fclose(tipsFile_);
}

void TipDialog::openTips(const std::string& path)
{
    long pos = appProfileInt(kSection, "FilePos", 0);
    tipsFile_ = openRegularFileStream(path, "r");
    if (!tipsFile_) {
        tipText_ = kNoTipsFile;
        return;
    }
    std::string stamp = creationStamp(tipsFile_);
    // A differing stamp means the saved offset belongs to another file and could point into the
    // middle of a line, so reading restarts at 0. The new stamp is stored at once, while the new
    // position waits for the destructor.
    if (stamp != appProfileString(kSection, "TimeStamp", "")) {
        writeAppProfileString(kSection, "TimeStamp", stamp);
        pos = 0;
    }
    // A negative stored position makes fseek fail. A position past the end does not: the first
    // read then meets the end of the file and readTip() wraps to the top.
    if (std::fseek(tipsFile_, pos, SEEK_SET) != 0)
        showTrouble();
    else
        readTip();
}

// Needs an open stream. Leaves it just after the returned line, which is where the next call goes
// on. In a file with a single tip, the second pass finds that same tip again.
void TipDialog::readTip()
{
    char line[kMaxLine + 1];
    bool wrapped = false;
    for (;;) {
        if (std::fgets(line, sizeof line, tipsFile_)) {
            if (isTipLine(line)) {
                tipText_ = line;
                return;
            }
            continue;
        }
        // One whole pass without a tip: the file has none, and searching on would never end.
        if (wrapped || std::fseek(tipsFile_, 0, SEEK_SET) != 0)
            break;
        wrapped = true;
    }
    tipText_ = kTroubleReading;
    std::fclose(tipsFile_);
    // The null stream tells nextTip() and buildControls() to disable the button, and the
    // destructor to save no position.
    tipsFile_ = nullptr;
}

void TipDialog::showTrouble()
{
    QMessageBox::warning(this, QString::fromUtf8(kProgramCaption), QString::fromUtf8(kTroubleReading));
}

void TipDialog::nextTip()
{
    if (!tipsFile_)
        return;
    readTip();
    tipLabel_->setText(shownText(tipText_));
    // readTip() may have closed the stream, so it is tested again after the call.
    nextButton_->setEnabled(tipsFile_ != nullptr);
}

void TipDialog::closeClicked()
{
    showAtStartup_ = startupBox_->isChecked();
    accept();
    // Written inverted, to match the constructor: a ticked box stores 0.
    writeAppProfileInt(kSection, "StartUp", showAtStartup_ ? 0 : 1);
}

void TipDialog::buildControls()
{
    DialogUnits du = prepareDialog(*this, QStringLiteral("Tip of the Day"), 231, 164, tipFont());
    auto* frame = du.place(new QFrame(this), 12, 11, 207, 123);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette black = frame->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(black);

    tipLabel_ = du.place(withId(new QLabel(shownText(tipText_), this), 1004), 28, 54, 177, 69);
    // Tip text comes from a file, so markup such as "<b>" is shown as typed.
    tipLabel_->setTextFormat(Qt::PlainText);
    tipLabel_->setWordWrap(true);
    tipLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipLabel_->setAutoFillBackground(true);
    tipLabel_->setPalette(whiteArea(tipLabel_->palette()));

    startupBox_ = du.place(withId(new QCheckBox(QStringLiteral("&Show Tips on StartUp"), this), 1001), 7, 146, 100, 10);
    startupBox_->setChecked(showAtStartup_);
    nextButton_ = du.place(withId(new QPushButton(QStringLiteral("&Next Tip"), this), 1002), 112, 143, 50, 14);
    nextButton_->setEnabled(tipsFile_ != nullptr);
    // Keeps Close the default button even while Next Tip has the focus.
    nextButton_->setAutoDefault(false);
    auto* close = du.place(withId(new QPushButton(QStringLiteral("&Close"), this), 1), 170, 143, 50, 14);
    close->setDefault(true);
    connect(nextButton_, &QPushButton::clicked, this, &TipDialog::nextTip);
    connect(close, &QPushButton::clicked, this, &TipDialog::closeClicked);

    // The heading area lies under the tip text.
    buildHeading(*du.place(withId(new QWidget(this), 1000), 20, 17, 190, 111));
    // The heading area is created later and so would cover the tip: it spans 20 to 210 across and
    // 17 to 128 down, which encloses the label's 28 to 205 and 54 to 123.
    tipLabel_->raise();
}

// Places its children by hand, with no layout, so `area` must already have its final size: the
// heading gets the width and height that the picture determines.
void TipDialog::buildHeading(QWidget& area)
{
    area.setAutoFillBackground(true);
    area.setPalette(whiteArea(area.palette()));
    auto* picture = new QLabel(&area);
    picture->setPixmap(QPixmap::fromImage(tipHeadingPicture()));
    picture->setGeometry(QRect(QPoint(0, 0), picture->sizeHint()));
    auto* heading = new QLabel(QString::fromUtf8(kDidYouKnow), &area);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSize(headingFont.pointSize() + 4);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->setGeometry(picture->width(), 0, area.width() - picture->width(), picture->height());
}

void showTipOfTheDayAtStartup(const QStringList& arguments, const std::string& tipsPath)
{
    for (const QString& a : arguments)
        if (suppressesTip(a))
            return;
    // The arguments are checked before this line because constructing the dialog already reads a
    // tip and moves the stored place on.
    TipDialog tip(nullptr, tipsPath);
    if (tip.showAtStartup())
        tip.exec();
}
