/*
 * Builds the whole window once, in the constructor: each picture's raw RGB bytes become an image,
 * are scaled to a bounded size and go into a grid above their time. previewImage() checks the
 * buffer before Qt reads it, and shownSize() picks the size on screen. The widgets are children of
 * the dialog and go with it.
 */
#include "app/preview_dialog.h"

#include "app/dialog_units.h"
#include "dvd/title_model.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kLargest(400, 300);

QSize shownSize(QSize size)
{
    // Halving both sides together keeps the proportions: 1920 x 1080 goes through 960 x 540 and
    // 480 x 270 to 240 x 135. A size that already fits, or the empty size of a null image, comes
    // back unchanged.
    while (size.width() > kLargest.width() || size.height() > kLargest.height())
        size /= 2;
    return size;
}

} // namespace

QImage previewImage(const PreviewPicture& picture)
{
    // Negative sizes must be ruled out before the cast, which would turn them into huge numbers;
    // the cast comes first in the product so that it is not computed in int.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3)
        return {};
    // The QImage built here only borrows the picture's bytes, so copy() gives the result its own.
    // The line length is passed because Qt otherwise expects lines padded to four bytes.
    return QImage(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888).copy();
}

PreviewDialog::PreviewDialog(const Preview& preview, const std::string& outputName, QWidget* parent)
    : QDialog(parent)
{
    setFont(dialogFont());
    setWindowTitle(QStringLiteral("Preview: ") + QString::fromStdString(outputName));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    for (size_t k = 0; k < preview.pictures.size(); ++k) {
        const PreviewPicture& p = preview.pictures[k];
        QImage image = previewImage(p);
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("picture%1").arg(k));
        picture->setPixmap(QPixmap::fromImage(image.scaled(shownSize(image.size()), Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation)));
        picture->setAccessibleName(QStringLiteral("Picture at %1").arg(QString::fromStdString(formatDuration(p.seconds))));
        auto* time = new QLabel(QString::fromStdString(formatDuration(p.seconds)), this);
        time->setObjectName(QStringLiteral("time%1").arg(k));
        time->setAlignment(Qt::AlignHCenter);
        // Each pair of pictures takes two grid rows, the second for the times: k = 3 gives row 2,
        // column 1, with its time in row 3.
        int row = static_cast<int>(k / 2) * 2, column = static_cast<int>(k % 2);
        grid->addWidget(picture, row, column, Qt::AlignCenter);
        grid->addWidget(time, row + 1, column);
    }
    if (!preview.failure.empty()) {
        auto* failure = new QLabel(QString::fromStdString(preview.failure), this);
        failure->setObjectName(QStringLiteral("failure"));
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        layout->addWidget(failure);
    }
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
}
