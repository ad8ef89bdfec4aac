/*
 * Lets the user pick a disc by drive or by folder. The dialog keeps the drives from its last
 * refresh beside the sorted item texts, and OK matches the combo box's text against those drives
 * again instead of using an index, since the text may have been typed. The result waits in folder_
 * until the caller reads it after exec().
 */
#include "app/open_drive_dialog.h"

#include "app/dialog_units.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

std::string driveRoot(const OpticalDrive& drive)
{
    return drive.mountPoint.empty() ? drive.device : drive.mountPoint;
}

// `text` starts with `root` followed by its end, a blank or a "/".
bool startsWithRoot(const std::string& text, const std::string& root)
{
    if (root.empty() || text.compare(0, root.size(), root) != 0)
        return false;
    // The character after the root must end it, so "/media/cd" does not match "/media/cd2", while
    // "/media/cd/VIDEO_TS" still does.
    return text.size() == root.size() || text[root.size()] == ' ' || text[root.size()] == '/';
}

std::string typedRootFolder(std::string text)
{
    // Trailing slashes go, but a lone "/" stays: "/mnt/dvd//" gives "/mnt/dvd/VIDEO_TS", and "/"
    // gives "/VIDEO_TS" without a doubled slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text == "/" ? "/VIDEO_TS" : text + "/VIDEO_TS";
}

} // namespace

std::string driveItemText(const OpticalDrive& drive)
{
    return driveRoot(drive) + " " + (drive.label.empty() ? std::string("[No Disc]") : drive.label);
}

std::string driveFolder(const OpticalDrive& drive)
{
    return drive.mountPoint.empty() ? drive.device : typedRootFolder(drive.mountPoint);
}

OpenDriveDialog::OpenDriveDialog(QWidget* parent, DriveLister lister) : QDialog(parent), lister_(std::move(lister))
{
    DialogUnits du = prepareDialog(*this, QStringLiteral("Open DVD Drive"), 186, 70);
    du.place(new QLabel(QStringLiteral("Please select DVD drive:"), this), 10, 10, 166, 8);
    list_ = du.placeCombo(withId(new QComboBox(this), 1020), 10, 22, 166, 80);
    list_->setEditable(true);
    list_->setInsertPolicy(QComboBox::NoInsert);
    auto* refreshButton = du.place(withId(new QPushButton(QStringLiteral("Refresh"), this), 1044), 10, 46, 50, 14);
    auto* ok = du.place(withId(new QPushButton(QStringLiteral("OK"), this), 1021), 71, 46, 50, 14);
    auto* cancel = du.place(withId(new QPushButton(QStringLiteral("Cancel"), this), 1022), 126, 46, 50, 14);
    ok->setDefault(true);
    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        // Must come before accept(), so that folder() is already set when exec() returns.
        takeSelection();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

void OpenDriveDialog::refresh()
{
    drives_ = lister_();
    std::vector<QString> items;
    QString selected;
    for (const OpticalDrive& drive : drives_) {
        items.push_back(QString::fromStdString(driveItemText(drive)));
        // Remembered by text, not by position, because the sort below moves the items.
        if (!drive.label.empty())
            selected = items.back();
    }
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    list_->clear();
    for (const QString& item : items)
        list_->addItem(item);
    list_->setCurrentIndex(selected.isEmpty() ? 0 : list_->findText(selected, Qt::MatchExactly));
}

void OpenDriveDialog::takeSelection()
{
    std::string text = list_->currentText().toStdString();
    // Cleared first, so an earlier choice cannot survive an OK with empty text.
    folder_.clear();
    if (text.empty())
        return;
    // A listed item, or typed text: the drive whose root it begins with
    // (the longest such), else the text itself as a root.
    const OpticalDrive* best = nullptr;
    // A root may hold a blank, so several can match: "/media/a b [No Disc]" begins with both
    // "/media/a" and "/media/a b", and the longer one is right.
    for (const OpticalDrive& drive : drives_)
        if (startsWithRoot(text, driveRoot(drive)) && (!best || driveRoot(drive).size() > driveRoot(*best).size()))
            best = &drive;
    folder_ = best ? driveFolder(*best) : typedRootFolder(text);
}

std::string askDvdFolder(QWidget* parent, const std::string& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Please Open DVD Folder (VIDEO_TS):"),
                                             QString::fromStdString(startFolder))
        .toStdString();
}
