/*
 * Builds the controls the profile dialogs have in common and carries out what their buttons do to
 * the profile table and its file. ChoiceLists ties each combo box to a member of ProfileRecord, so
 * one list of rows serves both for filling the controls and for reading them back. Settings are
 * tried out on a copy of the record under the name they would carry, and the table changes only
 * once that check passes. The handlers work on the caller's table by reference, so the table must
 * outlive the dialog.
 */
#include "app/profile_controls.h"

#include "app/dialog_units.h"
#include "app/message_box.h"
#include "app/rename_dialog.h"
#include "platform/text.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

void fillChoices(QComboBox& combo, ChoiceList choices, int position)
{
    combo.clear();
    for (const char* choice : choices)
        combo.addItem(QString::fromUtf8(choice));
    // An index of -1 leaves the combo box with nothing selected, so a position outside the choices
    // shows as blank rather than as a wrong choice.
    combo.setCurrentIndex(position >= 0 && position < combo.count() ? position : -1);
}

void fillProfileNames(QComboBox& combo, const ProfileTable& table)
{
    combo.clear();
    for (int i = 0; i < table.count; ++i)
        combo.addItem(QString::fromUtf8(table.records[i].name));
    combo.setCurrentIndex(table.currentProfile);
    combo.setEnabled(false);
}

QComboBox* addProfileNames(QWidget& dialog, const DialogUnits& du, const ProfileTable& table, int id,
                           const char* label, int labelWidth, int listX)
{
    du.place(new QLabel(QString::fromUtf8(label), &dialog), 10, 12, labelWidth, 8);
    // The width is what remains up to 280 units: a list starting at 62 is 218 wide.
    QComboBox* names = du.placeCombo(withId(new QComboBox(&dialog), id), listX, 10, 280 - listX, 100);
    fillProfileNames(*names, table);
    return names;
}

QString volumePercent(int level)
{
    // Multiplying before dividing keeps the fraction until the end: level 128 gives 50%, and level
    // 255 gives 99% because the division truncates.
    return QStringLiteral("%1%").arg(level * 100 / 256);
}

namespace {

struct Column {
    int labelX, labelWidth, listX, listWidth;
};
// Indexed by ChoiceRow::column, which is not checked, so a row may only say 0 or 1.
constexpr Column kColumns[] = {{15, 45, 62, 76}, {148, 46, 196, 78}};

} // namespace

void ChoiceLists::add(QWidget& dialog, const DialogUnits& du, const ChoiceRow& row, const ProfileRecord& record)
{
    const Column& c = kColumns[row.column];
    du.place(new QLabel(QString::fromUtf8(row.label), &dialog), c.labelX, row.y + 2, c.labelWidth, 8);
    QComboBox* combo = du.placeCombo(withId(new QComboBox(&dialog), row.id), c.listX, row.y, c.listWidth, 100);
    fillChoices(*combo, row.choices, record.*row.position);
    combo->setEnabled(row.enabled);
    // Only the pointer is kept; the dialog owns the combo box as its parent. The list must
    // therefore not be used after the dialog's controls are gone.
    lists_.push_back({combo, row.position});
}

void ChoiceLists::store(ProfileRecord& record) const
{
    // Disabled lists are written back too. One without a selection stores -1, so a position that
    // fillChoices() could not show does not survive a round trip.
    for (const Shown& shown : lists_)
        record.*shown.position = shown.combo->currentIndex();
}

VolumeRow addVolumeRow(QWidget& dialog, const DialogUnits& du, QSlider* slider, int y, int level)
{
    const Column& c = kColumns[0];
    du.place(new QLabel(QStringLiteral("Volume:"), &dialog), c.labelX, y + 3, c.labelWidth, 8);
    du.place(withId(slider, 1033), c.listX, y, 170, 14);
    slider->setOrientation(Qt::Horizontal);
    // The range has to be set before the value: a new slider runs from 0 to 99 and would cut a
    // higher level down to 99.
    slider->setRange(0, kVolumeMax);
    slider->setValue(level);
    QLabel* percent = du.place(withId(new QLabel(volumePercent(level), &dialog), 1039), 236, y + 3, 38, 8);
    return {slider, percent};
}

QPushButton* addOkCancel(QDialog& dialog, const DialogUnits& du, int y)
{
    auto* ok = du.place(withId(new QPushButton(QStringLiteral("OK"), &dialog), 1021), 178, y, 50, 14);
    auto* cancel = du.place(withId(new QPushButton(QStringLiteral("Cancel"), &dialog), 1022), 233, y, 50, 14);
    // Only Cancel is connected here. OK does nothing until the caller connects the returned
    // button.
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return ok;
}

namespace {

// Empty, or why the settings cannot go under `name`.
std::string claimRefusal(ProfileRecord settings, const std::string& name)
{
    // `settings` came by value, so the trial name and the applied choices never reach the caller's
    // record.
    copyText(settings.name, name);
    applyChoices(settings);
    return nameContradiction(settings);
}

void saveAs(QDialog& dialog, ProfileTable& table, const std::string& path, const EditedProfile& edited)
{
    // The settings are read before the name is asked for, since the name check below needs them.
    // No record means the dialog has already told the user why, so nothing more is said.
    std::optional<ProfileRecord> settings = edited();
    if (!settings)
        return;
    // The name is first checked against the table; only a name that passes is compared with the
    // settings it would stand for.
    ProfileNameDialog ask(QStringLiteral("Save Profile As"), table.current().name, [&](const std::string& name) {
        std::string why = profileNameRefusal(table, name);
        return why.empty() ? claimRefusal(*settings, name) : why;
    }, &dialog);
    if (ask.exec() != QDialog::Accepted)
        return;
    if (std::string failed = addProfile(table, table.currentProfile, *settings, ask.name(), path); !failed.empty())
        showMessage(&dialog, failed, NoticeIcon::Error);
    else
        dialog.accept();
}

void renameCurrent(QDialog& dialog, ProfileTable& table, const std::string& path, QComboBox& names)
{
    // A reference to the stored record: edits still open in the dialog take no part in the rename,
    // neither in the check nor in the result.
    const ProfileRecord& current = table.current();
    ProfileNameDialog ask(QStringLiteral("Rename Profile"), current.name, [&](const std::string& name) {
        std::string why = profileNameRefusal(table, name, table.currentProfile);
        return why.empty() ? claimRefusal(current, name) : why;
    }, &dialog);
    if (ask.exec() != QDialog::Accepted)
        return;
    if (std::string failed = renameProfile(table, table.currentProfile, ask.name(), path); !failed.empty())
        showMessage(&dialog, failed, NoticeIcon::Error);
    // Refilled after a failure as well, so the list shows whatever names the table holds now.
    fillProfileNames(names, table);
}

void deleteCurrent(QDialog& dialog, ProfileTable& table, const std::string& path)
{
    if (!askYesNo(&dialog, "Delete the profile \"" + std::string(table.current().name) + "\"?"))
        return;
    if (std::string failed = deleteProfile(table, table.currentProfile, path); !failed.empty())
        showMessage(&dialog, failed, NoticeIcon::Error);
    else
        dialog.accept();
}

} // namespace

bool storeEdited(QWidget& dialog, ProfileTable& table, const std::string& path, ProfileRecord edited)
{
    // `edited` is a private copy, and the check comes before the assignment below, so a refusal
    // leaves the table as it was.
    applyChoices(edited);
    if (std::string claim = nameContradiction(edited); !claim.empty()) {
        showMessage(&dialog, claim);
        return false;
    }
    table.current() = edited;
    // A failed save is reported but still counts as done: the table has the new settings, and true
    // lets the caller close the dialog.
    if (std::string failed = saveProfile(table.current(), path); !failed.empty())
        showMessage(&dialog, failed, NoticeIcon::Error);
    return true;
}

void addProfileButtons(QDialog& dialog, const DialogUnits& du, int y, ProfileTable& table, const std::string& path,
                       QComboBox& names, EditedProfile edited)
{
    auto* saveAsButton = du.place(withId(new QPushButton(QStringLiteral("Save &As..."), &dialog), 1034), 10, y, 50, 14);
    auto* renameButton = du.place(withId(new QPushButton(QStringLiteral("&Rename..."), &dialog), 1035), 64, y, 48, 14);
    auto* deleteButton = du.place(withId(new QPushButton(QStringLiteral("&Delete"), &dialog), 1036), 116, y, 40, 14);
    // With a single profile left the button is disabled, which keeps the table from being emptied
    // here.
    deleteButton->setEnabled(table.count > 1);
    // `path` and `edited` are copied into the handlers because these run long after this call has
    // returned; the dialog, the table and `names` are held by reference.
    QObject::connect(saveAsButton, &QPushButton::clicked, &dialog,
                     [&dialog, &table, path, edited = std::move(edited)] { saveAs(dialog, table, path, edited); });
    QObject::connect(renameButton, &QPushButton::clicked, &dialog,
                     [&dialog, &table, path, &names] { renameCurrent(dialog, table, path, names); });
    QObject::connect(deleteButton, &QPushButton::clicked, &dialog,
                     [&dialog, &table, path] { deleteCurrent(dialog, table, path); });
}
