// The Profile Settings dialog: edits the current video profile of a table.
// The lists show the record's choice positions (codec, aspect and audio
// codec shown but disabled, like the list of profile names; the H.264
// profile enabled for an h264 profile only); the volume
// label follows the slider when the user lets go of it. OK stores the
// dialog into the record and saves it into the profiles file (unless the
// profile's name says otherwise, see storeEdited); Save As..., Rename...
// and Delete manage the profiles (addProfileButtons); Cancel leaves record
// and file as they were.
//
// configureCurrentProfile() is the Configure command: the Audio Profiles
// dialog for an audio profile, this one for any other, run modally;
// nothing when the table holds no profile. The main window:
//   configureCurrentProfile(profileTable, profilesPath(), this);
// then refills its Profile list and compares the type (either answer).
// User-interface thread only.
#pragma once

#include "app/profile_controls.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QSlider;

class ProfileSettingsDialog : public QDialog {
public:
    // Controls: 1009 profiles, 1024 video codec, 1053 H.264 profile, 1040 video bitrate,
    // 1027 resolution, 1028 frame rate, 1029 aspect, 1045 Keep Aspect,
    // 1051 audio codec, 1030 audio bitrate, 1031 channels, 1032 sample rate,
    // 1033 volume slider, 1039 its percentage, 1034 Save As..., 1035
    // Rename..., 1036 Delete, 1021 OK, 1022 Cancel.
    ProfileSettingsDialog(ProfileTable& table, std::string profilesPath, QWidget* parent = nullptr);

private:
    ProfileRecord edited() const;

    ProfileTable& table_;
    std::string path_;
    ChoiceLists lists_;
    QCheckBox* keepAspect_;
    QSlider* volume_;
    QLabel* percent_;
};

// The dialog's result; QDialog::Rejected when no profile is loaded.
int configureCurrentProfile(ProfileTable& table, const std::string& profilesPath, QWidget* parent);
