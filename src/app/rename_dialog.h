// The Rename dialog: asks for a new output base name. Its caption is
// "Rename: " and the row's current file name (base name and extension);
// the label beside the empty edit box shows the extension the new name will
// get. OK with an empty box says "Please input output file name!" and keeps
// the dialog open; Cancel changes nothing.
//
// The main window: RenameDialog dialog(baseName + extension, extensionLabel, this);
//   if (dialog.exec() == QDialog::Accepted) the row's baseName = dialog.newBaseName().
// User-interface thread only.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class RenameDialog : public QDialog {
public:
    static constexpr size_t kMaxNameBytes = 259;

    // Controls: 1041 name box, 1052 extension label, 1021 OK, 1022 Cancel.
    RenameDialog(const std::string& currentFileName, const std::string& extension, QWidget* parent = nullptr);

    // The entered text, cut to kMaxNameBytes bytes on a character boundary.
    std::string newBaseName() const;

private:
    QLineEdit* name_;
};
