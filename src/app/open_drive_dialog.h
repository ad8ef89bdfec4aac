// The Open DVD Drive dialog. It lists the optical drives, one item each:
// the drive's root (the mount point of its disc, or the device while
// nothing is mounted), a blank, and the disc's label or "[No Disc]". Items
// are sorted; the last drive in system order whose disc has a label is
// selected, else the first item. Refresh lists the drives again.
//
// OK takes the combo box's text: the item of a listed drive (or any text
// that begins with its root) yields that drive's DVD folder, the mount
// point + "/VIDEO_TS" or, when it is not mounted, the device itself; other
// text is taken as a root and gets "/VIDEO_TS". Empty text yields an empty
// folder(); the dialog closes with OK either way. Cancel closes it without
// a folder.
//
// The main window: OpenDriveDialog dialog(this);
//   if (dialog.exec() == QDialog::Accepted && !dialog.folder().empty()) open it.
// Its Open Folder command: askDvdFolder(this), when not empty, is opened.
// User-interface thread only.
#pragma once

#include "platform/optical_drives.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;

using DriveLister = std::function<std::vector<OpticalDrive>()>;

class OpenDriveDialog : public QDialog {
public:
    // Controls: 1020 drive list, 1021 OK, 1022 Cancel, 1044 Refresh.
    explicit OpenDriveDialog(QWidget* parent = nullptr, DriveLister lister = listOpticalDrives);

    const std::string& folder() const { return folder_; }
    void refresh();

private:
    void takeSelection();

    DriveLister lister_;
    std::vector<OpticalDrive> drives_;
    QComboBox* list_;
    std::string folder_;
};

// The folder chooser "Please Open DVD Folder (VIDEO_TS):", starting at
// `startFolder` (empty: the chooser's own start); the picked folder's path,
// empty when the user cancels.
std::string askDvdFolder(QWidget* parent, const std::string& startFolder);

// "<root> <label>", or "<root> [No Disc]" when the label is empty.
std::string driveItemText(const OpticalDrive& drive);
// The folder a drive opens as: mount point + "/VIDEO_TS", or the device.
std::string driveFolder(const OpticalDrive& drive);
