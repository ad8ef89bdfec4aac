/*
 * Builds a form with one text box and lets OK close it only when the text is non-empty and the
 * caller's check returns no reason against it. The base constructor does the layout and the
 * wiring. The two derived dialogs only supply texts, and callers read the result after the dialog
 * is accepted.
 */
#include "app/rename_dialog.h"

#include "app/dialog_units.h"
#include "app/message_box.h"
#include "platform/text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

NameDialog::NameDialog(const Texts& texts, Refusal refusal, QWidget* parent) : QDialog(parent)
{
    DialogUnits du = prepareDialog(*this, texts.caption, 220, 66);
    du.place(new QLabel(texts.prompt, this), 10, 9, 200, 8);
    // With a suffix the box ends at 10 + 160 = 170, just short of the label at 174.
    name_ = du.place(withId(new QLineEdit(texts.initialName, this), 1041), 10, 21, texts.suffix.isEmpty() ? 200 : 160, 12);
    auto* suffix = du.place(withId(new QLabel(texts.suffix, this), 1052), 174, 23, 36, 8);
    suffix->setTextFormat(Qt::PlainText); // the profile file's text, never markup
    suffix->setVisible(!texts.suffix.isEmpty());
    auto* ok = du.place(withId(new QPushButton(QStringLiteral("OK"), this), 1021), 104, 44, 50, 14);
    auto* cancel = du.place(withId(new QPushButton(QStringLiteral("Cancel"), this), 1022), 160, 44, 50, 14);
    ok->setDefault(true);
    // The lambda owns the check, but only the pointer to the message, so that text must outlive
    // the dialog; the derived dialogs pass literals.
    connect(ok, &QPushButton::clicked, this, [this, empty = texts.emptyMessage, refusal = std::move(refusal)] {
        if (name_->text().isEmpty()) {
            showMessage(this, empty);
            return;
        }
        if (std::string why = refusal(name()); !why.empty()) {
            showMessage(this, why);
            return;
        }
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string NameDialog::name() const
{
    return name_->text().toStdString();
}

RenameDialog::RenameDialog(const std::string& currentFileName, const std::string& extension, Refusal refusal,
                           QWidget* parent)
    : NameDialog({QStringLiteral("Rename: ") + QString::fromStdString(currentFileName),
                  QStringLiteral("Please input new output file name:"), QString(), QString::fromStdString(extension),
                  "Please input output file name!"},
                 std::move(refusal), parent)
{
}

std::string RenameDialog::newBaseName() const
{
    std::string text = name();
    // The limit counts bytes: a two-byte character in bytes 259 and 260 is dropped whole, leaving
    // 258.
    return text.substr(0, utf8PrefixLength(text, kMaxNameBytes));
}

ProfileNameDialog::ProfileNameDialog(const QString& caption, const std::string& currentName, Refusal refusal,
                                     QWidget* parent)
    : NameDialog({caption, QStringLiteral("Profile name:"), QString::fromStdString(currentName), QString(),
                  "Please input a profile name!"},
                 std::move(refusal), parent)
{
}
