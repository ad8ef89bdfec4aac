/*
 * Connects the session's disc, title rows, profiles and settings to the main window's controls.
 * The constructor builds the controls, loads the saved state, fills the controls from it and
 * connects the commands last. Commands are mostly passed on to session functions, some of which
 * receive this window and hand back track lists through showSubtitles and showAudio. A disc from
 * the drive dialog, the folder chooser, a drop or the command line goes through openDisc.
 * closeEvent saves the state and ends the modal loop; the session and the desktop services are
 * held by reference and must outlive the window.
 */
#include "session/session.h"

#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/anchored_layout.h"
#include "app/dialog_units.h"
#include "app/message_box.h"
#include "app/open_drive_dialog.h"
#include "app/pictures.h"
#include "app/preview_dialog.h"
#include "app/profile_settings_dialog.h"
#include "app/progress_dialog.h"
#include "app/rename_dialog.h"
#include "app/shutdown_dialog.h"
#include "controls/widgets/image_button.h"
#include "controls/widgets/title_tree_list.h"
#include "dvd/dvdreader.h"
#include "platform/notice.h"
#include "platform/opener.h"
#include "session/rename.h"
#include "session/start.h"
#include "session/title_rows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A drop-down list with an edit field whose typed text never becomes an item.
QComboBox* editableCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

void fillCombo(QComboBox& combo, const std::vector<std::string>& items, int selected)
{
    combo.clear();
    for (const std::string& item : items)
        combo.addItem(qs(item));
    // An index past the end selects nothing: with 3 items, 3 becomes -1. A negative index passes
    // through and selects nothing either.
    combo.setCurrentIndex(selected < combo.count() ? selected : -1);
}

bool isVideoTsName(const std::filesystem::path& path)
{
    return QString::fromStdString(path.filename().string()).compare("VIDEO_TS", Qt::CaseInsensitive) == 0;
}

} // namespace

std::string droppedDiscPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::string trimmed = path;
    // The file name of a path ending in "/" is empty, which would defeat the VIDEO_TS test below.
    // "/media/disc/" is shortened to "/media/disc"; a lone "/" stays.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    fs::path dropped(trimmed);
    std::error_code error;
    // An image, a device, a missing path or a VIDEO_TS folder itself goes back exactly as given,
    // trailing slashes included. The error argument keeps a failing lookup from throwing.
    if (!fs::is_directory(dropped, error) || isVideoTsName(dropped))
        return path;
    // Both spellings are tried because file names are usually case-sensitive here; a folder with
    // neither is returned unchanged.
    for (const char* name : {"VIDEO_TS", "video_ts"})
        if (fs::is_directory(dropped / name, error))
            return (dropped / name).string();
    return path;
}

MainWindow::MainWindow(Session& session, DesktopServices& desktop, QWidget* parent)
    : QDialog(parent), session_(session), desktop_(desktop)
{
    buildControls();
    setAcceptDrops(true);
    freeTitleModel(session_.disc.titles);
    // The profile list and the output box below are filled from the session, so its saved state
    // has to be loaded before them.
    loadProgramState(session_);
    restoreWindowSettings();
    fillProfileList();
    output_->setText(qs(session_.settings.outputFolder));
    configurePictureButtons(*about_, *help_, *start_);
    connectCommands();
}

MainWindow::~MainWindow()
{
    // The session's row list was given this window as its popup target and outlives it, so the
    // pointer is withdrawn here.
    session_.titleRows.setPopupTarget(nullptr, 0);
}

// The window opens at its template size, which is also its smallest: the
// list takes what the window grows by, the Profile and Output boxes its
// widening, and the rest keeps its place by the bottom or right edge.
void MainWindow::buildControls()
{
    using A = AnchoredLayout;
    DialogUnits du = prepareDialog(*this, QString::fromUtf8(kProgramCaption), 420, 243);
    // prepareDialog fixed both limits. The minimum stays, being the size from which AnchoredLayout
    // measures growth, and lifting the maximum makes the window resizable.
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(applicationIcon());

    // A hidden widget that only holds the list's template rectangle; the title list copies its
    // geometry.
    auto* placeholder = du.place(withId(new QWidget(this), 1014), 10, 10, 364, 146);
    placeholder->hide();
    titleList_ = withId(new TitleTreeList(session_.titleRows, this), 101);
    titleList_->setGeometry(placeholder->geometry());
    titleList_->setFocusPolicy(Qt::StrongFocus);
    titleList_->growLastColumnFrom(titleList_->width());
    session_.titleRows.setPopupTarget(this, kPopupMessage);
    // The hook's return value is the name to show in the cell, whether or not the edit was taken.
    titleList_->setOutputRenameHook([this](int row, const std::string& text) { return renameInPlace(row, text); });
    anchor(titleList_, "Titles and chapters", A::GrowWidth | A::GrowHeight);

    about_ = du.place(withId(new ImageButton(QStringLiteral("Abou&t"), this), 1000), 388, 22, 21, 24);
    anchor(about_, "About", A::Right);
    help_ = du.place(withId(new ImageButton(QStringLiteral("&Help"), this), 1001), 388, 54, 21, 24);
    anchor(help_, "Help", A::Right);
    openDvd_ = du.place(withId(new QPushButton(QStringLiteral("Open  &DVD"), this), 1004), 26, 162, 65, 12);
    anchor(openDvd_, "Open DVD", A::Bottom);
    openFolder_ = du.place(withId(new QPushButton(QStringLiteral("Open  &Folder"), this), 1015), 114, 162, 65, 12);
    anchor(openFolder_, "Open Folder", A::Bottom);
    subtitles_ = du.placeCombo(withId(editableCombo(this), 1006), 45, 180, 113, 55);
    anchor(subtitles_, "Subtitle", A::Bottom);
    anchor(buddyLabel(du, "S&ubtitle:", subtitles_, 11, 183, 26), "", A::Bottom);
    audio_ = du.placeCombo(withId(editableCombo(this), 1007), 213, 180, 124, 56);
    anchor(audio_, "Audio Track", A::Bottom);
    anchor(buddyLabel(du, "&Audio Track:", audio_, 167, 183, 42), "", A::Bottom);
    profiles_ = du.placeCombo(withId(editableCombo(this), 1009), 45, 198, 235, 60);
    anchor(profiles_, "Profile", A::Bottom | A::GrowWidth);
    anchor(buddyLabel(du, "&Profile:", profiles_, 11, 200, 23), "", A::Bottom);
    configure_ = du.place(withId(new QPushButton(QStringLiteral("&Configure"), this), 1010), 290, 199, 48, 12);
    anchor(configure_, "Configure", A::Bottom | A::Right);
    output_ = du.place(withId(new QLineEdit(this), 1011), 45, 216, 235, 12);
    anchor(output_, "Output folder", A::Bottom | A::GrowWidth);
    anchor(buddyLabel(du, "&Output:", output_, 11, 217, 24), "", A::Bottom);
    browse_ = du.place(withId(new QPushButton(QStringLiteral("&Browse"), this), 1012), 290, 217, 48, 12);
    anchor(browse_, "Browse", A::Bottom | A::Right);
    start_ = du.place(withId(new ImageButton(QStringLiteral("&Start"), this), 1013), 361, 185, 42, 47);
    anchor(start_, "Start", A::Bottom | A::Right);
    shutdown_ = du.place(withId(new QCheckBox(QStringLiteral("Shut down computer &when done"), this), 1047), 12, 231,
                         160, 10);
    anchor(shutdown_, "Shut down computer when done", A::Bottom);
}

// The buddy link makes the label's mnemonic work for the control beside it: Alt+O on "&Output:"
// moves the focus to the output box.
QLabel* MainWindow::buddyLabel(const DialogUnits& du, const char* text, QWidget* buddy, int x, int y, int width)
{
    auto* label = du.place(new QLabel(QString::fromUtf8(text), this), x, y, width, 8);
    label->setBuddy(buddy);
    return label;
}

// Records the control where it lies now, so it must already be placed and the window still at its
// minimum size. An empty name, as the labels pass, leaves the accessible name unset.
void MainWindow::anchor(QWidget* control, const char* accessibleName, int anchors)
{
    if (*accessibleName)
        control->setAccessibleName(QString::fromUtf8(accessibleName));
    layout_.add(control, anchors);
}

void MainWindow::restoreWindowSettings()
{
    opened_ = readWindowSettings(session_.settings.path);
    titleList_->setColumnWidths(opened_.columns);
    // The widths are read back as the list took them, so that opened_ holds the widths in use, not
    // merely those asked for.
    opened_.columns = titleList_->columnWidths();
    if (opened_.geometry) {
        QRect r = *opened_.geometry;
        // A saved size below the template size is raised to it; the layout does not shrink
        // controls.
        r.setSize(r.size().expandedTo(minimumSize()));
        // A place on a screen that is gone would hide the window: it opens
        // where it would by default then.
        if (QGuiApplication::screenAt(r.topLeft() + QPoint(20, 20)))
            setGeometry(r);
        else
            resize(r.size());
    }
    // Set after the normal geometry, which remains the rectangle the window returns to when it is
    // no longer maximized.
    if (opened_.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

WindowSettings MainWindow::windowSettingsNow() const
{
    // normalGeometry() gives the unmaximized rectangle even while the window is maximized. Without
    // a loaded disc the path read at opening is carried on, so a run that opens nothing does not
    // lose it.
    return {normalGeometry(), isMaximized(), titleList_->columnWidths(),
            session_.disc.loaded ? session_.disc.path : opened_.lastDisc};
}

void MainWindow::fillProfileList()
{
    const ProfileTable& table = session_.profiles;
    std::vector<std::string> names;
    for (int i = 0; i < table.count; ++i)
        names.push_back(table.records[static_cast<size_t>(i)].name);
    // The list's indexes are the table's record indexes, which profileChanged relies on; an empty
    // table selects nothing.
    fillCombo(*profiles_, names, table.count > 0 ? table.currentProfile : -1);
}

void MainWindow::connectCommands()
{
    connect(about_, &QPushButton::clicked, this, [this] { showAbout(); });
    connect(help_, &QPushButton::clicked, this, [this] { openHelp(); });
    connect(openDvd_, &QPushButton::clicked, this, [this] {
        OpenDriveDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted && !dialog.folder().empty())
            openDisc(dialog.folder());
    });
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        // The chooser starts from the loaded disc, or from the last one in the settings when none
        // is loaded.
        std::string last = session_.disc.loaded ? session_.disc.path : opened_.lastDisc;
        std::string folder = askDvdFolder(this, nextDiscStartFolder(last));
        if (!folder.empty())
            openDisc(folder);
    });
    // activated is sent only for a choice the user makes, unlike currentIndexChanged. Refilling a
    // list from code therefore does not call back into the session.
    connect(subtitles_, &QComboBox::activated, this, [this](int index) { subtitleSelectionChanged(session_, index); });
    connect(audio_, &QComboBox::activated, this, [this](int index) { audioSelectionChanged(session_, index); });
    connect(profiles_, &QComboBox::activated, this, [this](int index) { profileChanged(session_, index); });
    connect(configure_, &QPushButton::clicked, this, [this] { configure(); });
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    // The node may be null, and then the track lists keep what they show.
    connect(titleList_, &TitleTreeList::rowClicked, this, [this](TreeNode* node, bool) {
        if (node)
            fillTrackLists(session_, *this, node->titleSetIndex, node->pgcIndex);
    });
    connect(titleList_, &TitleTreeList::menuCommand, this, [this](int command) { menuCommand(command); });
}

void MainWindow::openDisc(const std::string& path)
{
    if (!OpenDVDFolder(session_, path, *this))
        return;
    // A title set the disc would not give has no rows: say which.
    std::string warnings;
    // The warnings are joined with line breaks into one message, so several failed title sets give
    // a single box.
    for (const std::string& w : dvdreader_get_warnings(session_.disc.reader))
        warnings += (warnings.empty() ? "" : "\n") + w;
    if (!warnings.empty())
        showNotice(warnings, NoticeIcon::Error);
}

void MainWindow::showSubtitles(const std::vector<std::string>& names, int selected)
{
    fillCombo(*subtitles_, names, selected);
}

void MainWindow::showAudio(const std::vector<std::string>& names, int selected)
{
    fillCombo(*audio_, names, selected);
}

void MainWindow::menuCommand(int command)
{
    switch (command) {
    case TitleTreeList::kCommandRename:
        rename();
        break;
    case TitleTreeList::kCommandCheckAll:
        checkAll(session_);
        break;
    case TitleTreeList::kCommandUncheckAll:
        uncheckAll(session_);
        break;
    case TitleTreeList::kCommandCheckMainFeature:
        checkMainFeature(session_, *this);
        break;
    case TitleTreeList::kCommandPreview:
        preview();
        break;
    default: // Property... is shown greyed and does nothing
        break;
    }
}

void MainWindow::rename()
{
    // Nothing is returned when there is no row to rename.
    std::optional<RenameRequest> request = beginRename(session_);
    if (!request)
        return;
    const std::string folder = output_->text().toStdString();
    // The dialog checks a name through this callback, which refers to locals of this function;
    // they stay alive because exec() returns before the function does.
    RenameDialog dialog(
        request->fileName, request->extensionLabel,
        [&](const std::string& name) { return renameRefusal(session_, *request, name, folder); }, this);
    if (dialog.exec() == QDialog::Accepted)
        finishRename(session_, *request, dialog.newBaseName());
}

// An edit of the output-name cell: the text without the extension the row
// already shows becomes the base name; the cell then shows what the
// conversion will write.
std::string MainWindow::renameInPlace(int row, const std::string& text)
{
    TreeNode* node = session_.titleRows.nodeAtRow(row);
    if (!node)
        return text;
    // A node without a title set has no extension to strip, and the text is then used whole.
    const TitleSetEntry* titleSet = session_.disc.titles.titleSet(node->titleSetIndex);
    std::string base = text;
    std::string extension = titleSet ? titleSet->extension : "";
    // With the extension ".avi", "movie.avi" becomes "movie". The size test leaves a text of
    // ".avi" alone, which would otherwise turn into an empty name.
    if (!extension.empty() && base.size() > extension.size() && base.ends_with(extension))
        base.resize(base.size() - extension.size());
    RenameRequest request{row, node, {}, {}, {}};
    if (std::string why = renameRefusal(session_, request, base, output_->text().toStdString()); !why.empty())
        showNotice(why, NoticeIcon::Information);
    else
        finishRename(session_, request, base);
    // The cell is read back from the row in both cases: after a refusal it shows the old name
    // again.
    return session_.titleRows.row(row).cell(kOutputNameColumn);
}

void MainWindow::preview()
{
    const int row = session_.titleRows.selectedRow();
    // previewRow runs on this thread and holds up the window meanwhile. The cursor is restored
    // before any message or dialog opens, as the override would apply there too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Preview made = previewRow(session_, row);
    QApplication::restoreOverrideCursor();
    // An empty picture list is the sign of failure, with the reason in made.failure.
    if (made.pictures.empty()) {
        showNotice(made.failure, NoticeIcon::Information);
        return;
    }
    PreviewDialog(made, session_.titleRows.row(row).cell(kOutputNameColumn), this).exec();
}

void MainWindow::configure()
{
    configureCurrentProfile(session_.profiles, profilesPath(), this);
    // The dialog can add, rename or delete profiles, so the list is rebuilt from the table.
    fillProfileList();
    // Setting the index from code sends no activated signal, so the session is told of the current
    // profile directly.
    profileChanged(session_, session_.profiles.currentProfile);
}

// The chooser starts at the output folder; while there is none, at the
// desktop folder, or at home where that is missing too.
void MainWindow::browse()
{
    QString start = output_->text();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Please select output directory:"), start);
    // An empty result means the chooser was cancelled; the output folder then stays as it was.
    if (folder.isEmpty())
        return;
    std::string path = folder.toStdString();
    if (path.back() == '/')
        path.pop_back();
    session_.settings.outputFolder = path.substr(0, kMaxOutputFolder);
    // The box shows the text after it was cut to kMaxOutputFolder, so it agrees with the stored
    // setting.
    output_->setText(qs(session_.settings.outputFolder));
}

// Nothing is reported when the page cannot be opened.
void MainWindow::openHelp()
{
    QString page = helpPageAddress();
    // The desktop opener is tried only when Qt reports that it could not open the address.
    if (!QDesktopServices::openUrl(QUrl(page)))
        openWithDesktopOpener(page.toStdString());
}

void MainWindow::showAbout()
{
    AboutDialog(session_.settings, this).exec();
}

// Files a job would write over are named before anything starts: a second
// Enter on Start must not silently rewrite what the first one made.
void MainWindow::start()
{
    // The box is read once, so the check for existing files and the job use the same folder, typed
    // or chosen.
    const std::string box = output_->text().toStdString();
    // With three files in the way the question begins "3 of the files to write"; with none, the
    // job starts without asking.
    if (size_t existing = existingOutputFiles(session_, box).size(); existing > 0) {
        std::string question = std::to_string(existing) + " of the files to write already exist in " +
                               jobOutputFolder(box) + ". Replace them?";
        if (!askYesNo(this, question))
            return;
    }
    // Both objects are locals and last only until OnStart returns.
    ProgressJobFront front(this, desktop_);
    ShutdownAskingDesktop desktop(desktop_, this);
    OnStart(session_, box, shutdown_->isChecked(), front, desktop);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // QDialog itself would press a default button on Enter and reject the dialog on Escape.
        event->accept(); // no dialog key ends the window or presses a button
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // apply() reads the window's present size, which is already the new one when this event
    // arrives.
    layout_.apply();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing counts: the rectangle the window really opened with replaces the
    // saved one in opened_, which closeEvent passes on beside the present settings.
    if (!shown_) {
        shown_ = true;
        opened_.geometry = normalGeometry();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveProgramState(session_);
    // Both states are handed over, the one at opening and the one now. This comes after the
    // session's own state has been saved.
    writeWindowSettings(session_.settings.path, opened_, windowSettingsNow());
    freeTitleModel(session_.disc.titles);
    event->accept();
    // QDialog's own closeEvent is not called, so it is done() that sets the result and lets exec()
    // return in ConverterApp::run().
    done(QDialog::Accepted);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QString::fromUtf8(kAboutMenuText), this, [this] { showAbout(); });
    // exec() returns once the menu has closed, so the menu can be a local object.
    menu.exec(event->globalPos());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // An enter event left unaccepted means no drop follows; several files at once or a web address
    // are turned away here.
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    // Accepted before the disc is opened, since openDisc may put up a message box and return only
    // after it.
    event->acceptProposedAction();
    openDisc(droppedDiscPath(urls.front().toLocalFile().toStdString()));
}
