// The Audio Profiles dialog: edits the current audio profile of a table:
// its audio lists (the codec list offered only for "wma"), the volume (the
// percentage stays as shown at opening) and, when the record's info_flag is
// set, its tag texts; otherwise the tag controls are empty and disabled.
// OK (and Save As) refuses a year of more than 4 characters ("Please input
// valid year number!"), else stores the dialog into the record, the tag
// boxes' texts included even while disabled, and saves it into the profiles
// file (see storeEdited). Save As..., Rename... and Delete manage the
// profiles (addProfileButtons). Cancel changes nothing. Opened by
// configureCurrentProfile() (profile_settings_dialog.h).
// User-interface thread only.
#pragma once

#include "app/profile_controls.h"

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;
class QSlider;

class AudioProfileDialog : public QDialog {
public:
    // Controls: 1053 profiles, 1051 codec, 1030 bitrate, 1031 channels,
    // 1032 sample rate, 1033 volume, 1039 its percentage, 1054 title,
    // 1055 author, 1056 album, 1057 year, 1058 genre, 1059 comment,
    // 1060 copyright, 1034 Save As..., 1035 Rename..., 1036 Delete, 1021 OK,
    // 1022 Cancel.
    AudioProfileDialog(ProfileTable& table, std::string profilesPath, QWidget* parent = nullptr);

private:
    // The dialog's settings; none after the year was refused.
    std::optional<ProfileRecord> edited();
    QLineEdit* addTagBox(const DialogUnits& du, int id, const char* label, const char* text, int x, int y, int width);

    ProfileTable& table_;
    std::string path_;
    ChoiceLists lists_;
    QSlider* volume_;
    QLineEdit* title_;
    QLineEdit* author_;
    QLineEdit* album_;
    QLineEdit* year_;
    QComboBox* genre_;
    QLineEdit* comment_;
    QLineEdit* copyright_;
};
