#include "app/about_dialog.h"

#include "app/pictures.h"
#include "controls/widgets/hyperlink_label.h"
#include "platform/program_dir.h"
#include "profiles/settings.h"

#include <QBoxLayout>
#include <QUrl>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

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

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString helpPageAddress(const QString& section)
{
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(GetProgramDir() + "help.html"));
    if (!section.isEmpty())
        url.setFragment(section);
    return url.toString();
}

AboutDialog::AboutDialog(const ProgramSettings& settings, QWidget* parent) : QDialog(parent)
{
    const QString product = QString::fromUtf8(kProductName);
    setWindowTitle(QStringLiteral("About %1").arg(product));
    setFont(aboutFont());

    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(product, this));
    texts->addWidget(textLabel(QString::fromUtf8(kMakerLine), this));
    texts->addWidget(textLabel(QStringLiteral("Version: %1").arg(QString::fromStdString(readVersion(settings))), this));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setMinimumWidth(75);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->setSpacing(20);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addWidget(ok, 0, Qt::AlignTop);

    homepage_ = new HyperlinkLabel(QStringLiteral("%1 Homepage").arg(product), helpPageAddress(), this);
    support_ = new HyperlinkLabel(QStringLiteral("Technical Support"), helpPageAddress(QStringLiteral("support")),
                                  this);
    update_ = new HyperlinkLabel(QStringLiteral("Check Update"), helpPageAddress(QStringLiteral("updates")), this);

    auto* frame = new QGroupBox(this);
    auto* links = new QVBoxLayout(frame);
    links->setContentsMargins(60, 18, 20, 18);
    links->setSpacing(12);
    for (HyperlinkLabel* link : {homepage_, support_, update_})
        links->addWidget(link, 0, Qt::AlignLeft);

    auto* notice = textLabel(QString::fromUtf8(kNoticeLine), this);
    notice->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 20, 12);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addWidget(frame, 1);
    layout->addWidget(notice);
    setMinimumSize(360, 248);
}
