// Dialogs that ask for one name: a prompt over an empty edit box, an
// optional label after the box, OK and Cancel. OK with an empty box shows
// the dialog's "input a name" message, and OK with a name that the refusal
// check turns down shows its reason; both keep the dialog open. Cancel
// changes nothing.
//
// RenameDialog asks for a new output base name: its caption is "Rename: "
// and the row's current file name (base name and extension), the label
// shows the extension the new name will get, and an empty box says
// "Please input output file name!". The main window:
//   RenameDialog dialog(baseName + extension, extensionLabel, refusal, this);
//   if (dialog.exec() == QDialog::Accepted) the row's baseName = dialog.newBaseName().
// ProfileNameDialog asks for a profile's name (Save As, Rename), starting
// with the current one.
// User-interface thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;

class NameDialog : public QDialog {
public:
    // Why the entered name cannot be taken, or empty.
    using Refusal = std::function<std::string(const std::string& name)>;

    struct Texts {
        QString caption;
        QString prompt;
        QString initialName;
        QString suffix; // empty: the box takes the label's room
        const char* emptyMessage;
    };

    // Controls: 1041 name box, 1052 suffix label, 1021 OK, 1022 Cancel.
    NameDialog(const Texts& texts, Refusal refusal, QWidget* parent);

    // The entered text.
    std::string name() const;

private:
    QLineEdit* name_;
};

class RenameDialog : public NameDialog {
public:
    static constexpr size_t kMaxNameBytes = 259;

    RenameDialog(const std::string& currentFileName, const std::string& extension, Refusal refusal,
                 QWidget* parent = nullptr);

    // The entered text, cut to kMaxNameBytes bytes on a character boundary.
    std::string newBaseName() const;
};

class ProfileNameDialog : public NameDialog {
public:
    ProfileNameDialog(const QString& caption, const std::string& currentName, Refusal refusal,
                      QWidget* parent = nullptr);
};
