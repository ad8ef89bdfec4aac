// The Rename dialog: asks for a new output base name. Its caption is
// "Rename: " and the row's current file name (base name and extension);
// the label beside the empty edit box shows the extension the new name will
// get. OK with an empty box says "Please input output file name!", and OK
// with a name the refusal check turns down shows its reason; both keep the
// dialog open. Cancel changes nothing.
//
// The main window: RenameDialog dialog(baseName + extension, extensionLabel, refusal, this);
//   if (dialog.exec() == QDialog::Accepted) the row's baseName = dialog.newBaseName().
// User-interface thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;

class RenameDialog : public QDialog {
public:
    static constexpr size_t kMaxNameBytes = 259;

    // Why the entered name cannot be taken, or empty.
    using Refusal = std::function<std::string(const std::string& name)>;

    // Controls: 1041 name box, 1052 extension label, 1021 OK, 1022 Cancel.
    RenameDialog(const std::string& currentFileName, const std::string& extension, Refusal refusal,
                 QWidget* parent = nullptr);

    // The entered text, cut to kMaxNameBytes bytes on a character boundary.
    std::string newBaseName() const;

private:
    QLineEdit* name_;
};
