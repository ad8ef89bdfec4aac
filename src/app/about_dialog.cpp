/*
 * Builds the whole About window in the constructor: prepareDialog fixes its size and font, and the
 * labels, the OK button and the links are then placed in that font's dialog units. Two local
 * lambdas do the repeated work for plain texts and for links, and only the links are kept as
 * members, for the accessors. helpPageAddress makes the links' targets and also serves the main
 * window's Help button.
 */
#include "app/about_dialog.h"

#include "app/dialog_units.h"
#include "app/pictures.h"
#include "controls/widgets/hyperlink_label.h"
#include "platform/file_places.h"
#include "profiles/settings.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr const char* kProductName = "Velmora Converter";
constexpr const char* kMakerLine = "Quorin Software";
constexpr const char* kNoticeLine = "Convert only discs you are allowed to copy.";

// The dialog's font: SimSun 9 points where it is installed, else the CJK font
// that comes with the program's dependencies.
QFont aboutFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPointSize(9);
    return f;
}

} // namespace

QString helpPageAddress(const QString& section)
{
    // The path goes in as a local file, so a '#' in a folder name is encoded and only the section
    // counts as the fragment. The section "support" gives an address ending in
    // "help.html#support".
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(shippedFile("help.html")));
    if (!section.isEmpty())
        url.setFragment(section);
    return url.toString();
}

AboutDialog::AboutDialog(const ProgramSettings& settings, QWidget* parent) : QDialog(parent)
{
    const QString product = QString::fromUtf8(kProductName);
    DialogUnits du = prepareDialog(*this, QStringLiteral("About %1").arg(product), 240, 165, aboutFont());

    auto* icon = du.place(withId(new QLabel(this), 1065), 17, 11, 20, 20);
    icon->setPixmap(applicationIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* ok = du.place(withId(new QPushButton(QStringLiteral("OK"), this), 1), 176, 15, 50, 13);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Every text and link is one line of 8 units.
    auto text = [&](int id, const QString& shown, int x, int y, int width) {
        du.place(withId(new QLabel(shown, this), id), x, y, width, 8)->setTextFormat(Qt::PlainText);
    };
    // A link keeps its rectangle's left edge and takes its text's size, so only the text is clickable.
    auto link = [&](int id, const QString& shown, const QString& url, int x, int y, int width) {
        auto* label = du.place(withId(new HyperlinkLabel(shown, url, this), id), x, y, width, 8);
        label->fitToText();
        return label;
    };
    text(1143, product, 51, 9, 99);
    text(1025, QString::fromUtf8(kMakerLine), 52, 20, 93);
    text(1144, QStringLiteral("Version: %1").arg(QString::fromStdString(readVersion(settings))), 52, 32, 77);
    // The untitled frame spans units 44 to 139 downwards and the links lie inside it. It is
    // created before them because later siblings are stacked on top; the other way round it would
    // cover the links and take their clicks.
    du.place(new QGroupBox(this), 14, 44, 218, 95);
    homepage_ = link(1097, QStringLiteral("%1 Homepage").arg(product), helpPageAddress(), 54, 59, 149);
    support_ = link(1099, QStringLiteral("Technical Support"), helpPageAddress(QStringLiteral("support")), 54, 75, 69);
    update_ = link(1100, QStringLiteral("Check Update"), helpPageAddress(QStringLiteral("updates")), 54, 90, 49);
    text(1026, QString::fromUtf8(kNoticeLine), 44, 147, 165);
}
