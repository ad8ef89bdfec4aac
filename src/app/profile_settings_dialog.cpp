/*
 * Lays out the video profile dialog from two tables of rows and turns its controls back into a
 * record on demand. The constructor fills everything from the table's current record; after that
 * the controls alone hold the user's changes until edited() gathers them for OK or Save As.
 * configureCurrentProfile() is the entry that checks the table and chooses between this dialog and
 * the audio one.
 */
#include "app/profile_settings_dialog.h"

#include "app/audio_profile_dialog.h"
#include "app/dialog_units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include <functional>

namespace {

// Tells when the user lets go of the slider, after a drag or a click on
// its groove; keyboard moves are not told.
class ReleaseSlider : public QSlider {
public:
    ReleaseSlider(QWidget* parent, std::function<void()> released) : QSlider(parent), released_(std::move(released)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class finishes the move first, so the callback reads the slider's final value.
        QSlider::mouseReleaseEvent(event);
        released_();
    }

private:
    std::function<void()> released_;
};

} // namespace

ProfileSettingsDialog::ProfileSettingsDialog(ProfileTable& table, std::string profilesPath, QWidget* parent)
    : QDialog(parent), table_(table), path_(std::move(profilesPath))
{
    const ProfileRecord& r = table_.current();
    // The H.264 profile's row below the codec's moves what follows one row down.
    constexpr int kRow = 19;
    DialogUnits du = prepareDialog(*this, QStringLiteral("Profile Settings"), 290, 216 + kRow);
    QComboBox* names = addProfileNames(*this, du, table_, 1009, "Profiles:", 44, 62);

    du.place(new QGroupBox(QStringLiteral("Video Settings"), this), 7, 28, 276, 76 + kRow);
    // Decided once, from the stored codec. That is enough because the codec list is disabled and
    // cannot change while the dialog is open.
    const bool h264 = r.vcodecIndex == choicePosition(VideoCodecChoices, "h264");
    // In the left column the rows after the codec move down by kRow, while the right column keeps
    // its places: Resolution lands at 61 + 19 = 80, Framerate stays at 61. In the audio group
    // below, both columns move.
    const ChoiceRow video[] = {
        {1024, "Video Codec:", VideoCodecChoices, &ProfileRecord::vcodecIndex, false, 0, 42},
        {1053, "H.264 profile", H264ProfileChoices, &ProfileRecord::vprofileIndex, h264, 0, 42 + kRow},
        {1040, "Bitrate:", VideoBitrateChoices, &ProfileRecord::vbitrateIndex, true, 1, 42},
        {1027, "Resolution:", ResolutionChoices, &ProfileRecord::sizeIndex, true, 0, 61 + kRow},
        {1028, "Framerate:", FramerateChoices, &ProfileRecord::framerateIndex, true, 1, 61},
        {1029, "Aspect Ratio:", AspectChoices, &ProfileRecord::aspectIndex, false, 0, 80 + kRow},
    };
    for (const ChoiceRow& row : video)
        lists_.add(*this, du, row, r);
    keepAspect_ = du.place(withId(new QCheckBox(QStringLiteral("Keep Aspect"), this), 1045), 148, 81, 80, 10);
    keepAspect_->setChecked(r.keepaspect != 0);

    du.place(new QGroupBox(QStringLiteral("Audio Settings"), this), 7, 110 + kRow, 276, 80);
    const ChoiceRow audio[] = {
        {1051, "Audio Codec:", VideoAudioCodecChoices, &ProfileRecord::acodecIndex, false, 0, 124 + kRow},
        {1030, "Bitrate:", VideoAudioBitrateChoices, &ProfileRecord::abitrateIndex, true, 1, 124 + kRow},
        {1031, "Channels:", ChannelChoices, &ProfileRecord::achannelIndex, true, 0, 143 + kRow},
        {1032, "Sample Rate:", SampleRateChoices, &ProfileRecord::samplerateIndex, true, 1, 143 + kRow},
    };
    for (const ChoiceRow& row : audio)
        lists_.add(*this, du, row, r);
    // The callback uses volume_ and percent_, which are set only after addVolumeRow() returns; it
    // first runs on a mouse release, when both are in place.
    auto* slider = new ReleaseSlider(this, [this] { percent_->setText(volumePercent(volume_->value())); });
    VolumeRow volume = addVolumeRow(*this, du, slider, 164 + kRow, r.volumeLevel);
    volume_ = volume.slider;
    percent_ = volume.percent;

    // This dialog has no checks of its own, so the function always yields a record.
    addProfileButtons(*this, du, 196 + kRow, table_, path_, *names, [this] { return std::optional(edited()); });
    connect(addOkCancel(*this, du, 196 + kRow), &QPushButton::clicked, this, [this] {
        if (storeEdited(*this, table_, path_, edited()))
            accept();
    });
}

ProfileRecord ProfileSettingsDialog::edited() const
{
    // Starting from the stored record keeps the fields that have no control here, such as the name
    // and type.
    ProfileRecord r = table_.current();
    lists_.store(r);
    r.keepaspect = keepAspect_->isChecked() ? 1 : 0;
    // Taken from the slider and not from the label, so a move made with the keyboard counts
    // although the label has not followed it.
    r.volumeLevel = volume_->value();
    return r;
}

int configureCurrentProfile(ProfileTable& table, const std::string& profilesPath, QWidget* parent)
{
    // table.current() is used below and in both dialogs' work, so the index has to be proved
    // inside the table first.
    if (table.count < 1 || table.currentProfile < 0 || table.currentProfile >= table.count)
        return QDialog::Rejected;
    if (isAudioType(table.current().type))
        return AudioProfileDialog(table, profilesPath, parent).exec();
    return ProfileSettingsDialog(table, profilesPath, parent).exec();
}
