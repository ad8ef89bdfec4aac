// Pieces the two profile dialogs share: labelled choice lists in two
// columns that show and store a record's positions, the disabled list of
// profile names, the volume row with its percentage (level * 100 / 256,
// truncated) and the OK/Cancel pair. User-interface thread only.
#pragma once

#include "profiles/profiles.h"

#include <QString>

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
void addProfileNames(QWidget& dialog, const DialogUnits& du, const ProfileTable& table, int id, const char* label,
                     int labelWidth, int listX);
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
