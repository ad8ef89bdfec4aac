// Pieces the two profile dialogs share: labelled choice lists in two
// columns that show and store a record's positions, the disabled list of
// profile names, the volume row with its percentage (level * 100 / 256,
// truncated), the OK/Cancel pair, what OK does with the dialog's settings,
// and the buttons that manage the profiles (Save As..., Rename..., Delete).
// User-interface thread only.
#pragma once

#include "profiles/profiles.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DialogUnits;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

// Fills `combo` with `choices` and selects `position` (none when outside).
void fillChoices(QComboBox& combo, ChoiceList choices, int position);
// Every profile's name in table order, the current one selected; disabled.
void fillProfileNames(QComboBox& combo, const ProfileTable& table);
// The top row: `label` at the left edge and, from `listX` to the right
// edge, the list of profile names (fillProfileNames) as control `id`.
QComboBox* addProfileNames(QWidget& dialog, const DialogUnits& du, const ProfileTable& table, int id,
                           const char* label, int labelWidth, int listX);
// "%d%%" of a volume level.
QString volumePercent(int level);

// One list of a profile dialog: a label and a combo box side by side in
// one of the two columns, showing the choice at the record's position field.
struct ChoiceRow {
    int id;
    const char* label;
    ChoiceList choices;
    int ProfileRecord::*position;
    bool enabled;
    int column; // 0 or 1
    int y;
};

// The lists of a dialog, made from their rows; store() writes each list's
// selected position (-1 for none) back into the record.
class ChoiceLists {
public:
    void add(QWidget& dialog, const DialogUnits& du, const ChoiceRow& row, const ProfileRecord& record);
    void store(ProfileRecord& record) const;

private:
    struct Shown {
        QComboBox* combo;
        int ProfileRecord::*position;
    };
    std::vector<Shown> lists_;
};

// The "Volume:" row at `y`: label, slider (1033) and percentage label (1039).
struct VolumeRow {
    QSlider* slider;
    QLabel* percent;
};
VolumeRow addVolumeRow(QWidget& dialog, const DialogUnits& du, QSlider* slider, int y, int level);

// OK (1021, the default button) and Cancel (1022, which rejects) at the
// right edge at `y`; the caller decides what OK does.
QPushButton* addOkCancel(QDialog& dialog, const DialogUnits& du, int y);

// OK: `edited` (the dialog's settings) replaces the current profile and is
// saved into the profiles file at `path`, unless the profile's name states
// other settings: then a message points to Save As and the dialog stays
// (false). A save that fails is shown; the table keeps the settings.
bool storeEdited(QWidget& dialog, ProfileTable& table, const std::string& path, ProfileRecord edited);

// The dialog's settings as a record, or none when they fail the dialog's
// own checks (it has said why).
using EditedProfile = std::function<std::optional<ProfileRecord>()>;

// Save As... (1034), Rename... (1035) and Delete (1036) at the left edge at
// `y`. Save As asks for a name and adds the edited settings under it as the
// new current profile; Rename renames the current profile as it is stored;
// Delete, after a Yes and never for the last profile, removes it. Save As
// and Delete end the dialog with OK; a refusal or a failed save says why
// and keeps it open. `names` is the dialog's list of profile names.
void addProfileButtons(QDialog& dialog, const DialogUnits& du, int y, ProfileTable& table, const std::string& path,
                       QComboBox& names, EditedProfile edited);
