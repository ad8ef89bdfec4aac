#include "app/rename_dialog.h"

#include "app/dialog_units.h"
#include "app/message_box.h"
#include "platform/text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RenameDialog::RenameDialog(const std::string& currentFileName, const std::string& extension, Refusal refusal,
                           QWidget* parent)
    : QDialog(parent)
{
    DialogUnits du = prepareDialog(*this, QStringLiteral("Rename: ") + QString::fromStdString(currentFileName), 220, 66);
    du.place(new QLabel(QStringLiteral("Please input new output file name:"), this), 10, 9, 200, 8);
    name_ = du.place(withId(new QLineEdit(this), 1041), 10, 21, 160, 12);
    auto* extensionLabel = du.place(withId(new QLabel(QString::fromStdString(extension), this), 1052), 174, 23, 36, 8);
    extensionLabel->setTextFormat(Qt::PlainText); // the profile file's text, never markup
    auto* ok = du.place(withId(new QPushButton(QStringLiteral("OK"), this), 1021), 104, 44, 50, 14);
    auto* cancel = du.place(withId(new QPushButton(QStringLiteral("Cancel"), this), 1022), 160, 44, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this, refusal = std::move(refusal)] {
        if (name_->text().isEmpty()) {
            showMessage(this, "Please input output file name!");
            return;
        }
        if (std::string why = refusal(name_->text().toStdString()); !why.empty()) {
            showMessage(this, why);
            return;
        }
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string RenameDialog::newBaseName() const
{
    std::string text = name_->text().toStdString();
    return text.substr(0, utf8PrefixLength(text, kMaxNameBytes));
}
