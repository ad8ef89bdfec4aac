/*
 * Shows the table's current audio profile in controls and gathers them back into a record. The
 * constructor fills the controls; edited() is the way back, used by OK and handed to
 * addProfileButtons as a callback. It works on a copy and returns nothing when the year is
 * refused, so the table is left alone until storeEdited receives a finished record.
 */
#include "app/audio_profile_dialog.h"

#include "app/dialog_units.h"
#include "app/message_box.h"
#include "platform/text.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>

namespace {

constexpr int kMaxYearLength = 4;

std::string textOf(const QLineEdit& box)
{
    return box.text().toStdString();
}

} // namespace

AudioProfileDialog::AudioProfileDialog(ProfileTable& table, std::string profilesPath, QWidget* parent)
    : QDialog(parent), table_(table), path_(std::move(profilesPath))
{
    const ProfileRecord& r = table_.current();
    bool tags = r.info_flag != 0;
    DialogUnits du = prepareDialog(*this, QStringLiteral("Audio Profiles"), 290, 242);
    QComboBox* names = addProfileNames(*this, du, table_, 1053, "Audio Profiles:", 54, 66);

    du.place(new QGroupBox(QStringLiteral("Audio Settings"), this), 7, 28, 276, 78);
    // A row ties a control id, label and choices to the record's index field it shows. The codec
    // row's flag is true only for the type "wma".
    const ChoiceRow audio[] = {
        {1051, "Audio Codec:", audioCodecChoices(r.type), &ProfileRecord::acodecIndex, equalsNoCase(r.type, "wma"), 0,
         42},
        {1030, "Bitrate:", AudioBitrateChoices, &ProfileRecord::abitrateIndex, true, 1, 42},
        {1031, "Channels:", ChannelChoices, &ProfileRecord::achannelIndex, true, 0, 61},
        {1032, "Sample Rate:", SampleRateChoices, &ProfileRecord::samplerateIndex, true, 1, 61},
    };
    for (const ChoiceRow& row : audio)
        lists_.add(*this, du, row, r);
    volume_ = addVolumeRow(*this, du, new QSlider(this), 82, r.volumeLevel).slider;

    du.place(new QGroupBox(QStringLiteral("Audio Info"), this), 7, 112, 276, 104);
    title_ = addTagBox(du, 1054, "Title:", r.info_title, 62, 126, 212);
    author_ = addTagBox(du, 1055, "Author:", r.info_author, 62, 143, 76);
    album_ = addTagBox(du, 1056, "album:", r.info_album, 196, 143, 78);
    year_ = addTagBox(du, 1057, "Year:", r.info_year, 62, 160, 76);
    // The validator keeps typing to digits but sets no length: "19999" can be entered and is
    // refused later, in edited().
    year_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), year_));
    du.place(new QLabel(QStringLiteral("Genre:"), this), 148, 162, 46, 8);
    genre_ = du.placeCombo(withId(new QComboBox(this), 1058), 196, 160, 78, 120);
    fillChoices(*genre_, GenreNames, tags ? r.genreIndex : -1);
    genre_->setEnabled(tags);
    comment_ = addTagBox(du, 1059, "Comment:", r.info_comment, 62, 177, 212);
    copyright_ = addTagBox(du, 1060, "Copyright:", r.info_copyright, 62, 194, 212);

    addProfileButtons(*this, du, 222, table_, path_, *names, [this] { return edited(); });
    // The dialog closes only when the year passed and storeEdited succeeded; otherwise it stays
    // open with the entries intact.
    connect(addOkCancel(*this, du, 222), &QPushButton::clicked, this, [this] {
        if (std::optional<ProfileRecord> settings = edited(); settings && storeEdited(*this, table_, path_, *settings))
            accept();
    });
}

QLineEdit* AudioProfileDialog::addTagBox(const DialogUnits& du, int id, const char* label, const char* text, int x,
                                         int y, int width)
{
    bool tags = table_.current().info_flag != 0;
    // There are two columns: a box at 62 gets its label at 15, 45 units wide, and a box at 196
    // gets it at 148, 46 wide. The label starts 2 units lower, which centres its 8 units on the
    // box's 12.
    int labelX = x < 148 ? 15 : 148;
    du.place(new QLabel(QString::fromUtf8(label), this), labelX, y + 2, x - labelX - 2, 8);
    QLineEdit* box = du.place(withId(new QLineEdit(this), id), x, y, width, 12);
    if (tags)
        box->setText(QString::fromUtf8(text));
    box->setEnabled(tags);
    return box;
}

std::optional<ProfileRecord> AudioProfileDialog::edited()
{
    if (year_->text().size() > kMaxYearLength) {
        showMessage(this, "Please input valid year number!");
        return std::nullopt;
    }
    // Starting from a copy of the current record carries over the fields this dialog has no
    // control for.
    ProfileRecord r = table_.current();
    lists_.store(r);
    r.volumeLevel = volume_->value();
    r.genreIndex = genre_->currentIndex();
    copyText(r.info_title, textOf(*title_));
    copyText(r.info_author, textOf(*author_));
    copyText(r.info_album, textOf(*album_));
    copyText(r.info_comment, textOf(*comment_));
    copyText(r.info_copyright, textOf(*copyright_));
    copyText(r.info_year, textOf(*year_));
    return r;
}
