// MainWindow: the program's one top-level window, 420 x 243 dialog units of
// Arial 8. It shows the session's title rows in the title list, the
// pressed row's audio and subtitle tracks, the profiles and the output
// folder, and hands every command to the session: open a drive or a folder
// (or a dropped disc), rename, check all, check the main feature, preview,
// a profile change, Configure, Browse, Help, About and Start (a job under
// the Progress dialog, after asking before files are written over).
//
// Constructing it loads the program state (profiles, settings.ini); only
// the close request ends it, and that saves the settings first: Enter and
// Escape never end the window. The About item sits in the window's context
// menu, where the window manager owns the system menu.
// Controls carry their template ids as object names (dialog_units.h).
// User-interface thread only.
#pragma once

#include "app/anchored_layout.h"
#include "app/window_settings.h"
#include "controls/tree_list_model.h"
#include "session/track_lists.h"

#include <QDialog>

#include <string>
#include <vector>

class DesktopServices;
class DialogUnits;
class ImageButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct Session;
class TitleTreeList;

// String 101: the About item of the window's menu.
inline constexpr const char* kAboutMenuText = "关于 Velmora(&A)...";

// What a dropped file or folder opens: a VIDEO_TS folder itself, the
// VIDEO_TS folder inside a folder that holds one, anything else (a disc
// image) as it is.
std::string droppedDiscPath(const std::string& path);

class MainWindow : public QDialog, public TrackLists, public PopupTarget {
public:
    // Controls: 101 title list, 1000 About, 1001 Help, 1004 Open DVD,
    // 1015 Open Folder, 1006 Subtitle, 1007 Audio Track, 1009 Profile,
    // 1010 Configure, 1011 Output, 1012 Browse, 1013 Start, 1047 shut down.
    MainWindow(Session& session, DesktopServices& desktop, QWidget* parent = nullptr);
    ~MainWindow() override;

    TitleTreeList* titleList() const { return titleList_; }
    // Open Folder's end: the disc at `path` replaces the list, or a message
    // says it is not a DVD.
    void openDisc(const std::string& path);

    // TrackLists
    void showSubtitles(const std::vector<std::string>& names, int selected) override;
    void showAudio(const std::vector<std::string>& names, int selected) override;
    // PopupTarget: the window has nothing to do before the list's menu opens.
    void popupOpening(int, TreeNode&) override {}

    // Neither Escape nor any other dialog way out ends the window.
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    QLabel* buddyLabel(const DialogUnits& du, const char* text, QWidget* buddy, int x, int y, int width);
    void anchor(QWidget* control, const char* accessibleName, int anchors);
    void restoreWindowSettings();
    WindowSettings windowSettingsNow() const;
    void fillProfileList();
    void connectCommands();
    void menuCommand(int command);
    void rename();
    std::string renameInPlace(int row, const std::string& text);
    void preview();
    void configure();
    void browse();
    void openHelp();
    void showAbout();
    void start();

    Session& session_;
    DesktopServices& desktop_;
    TitleTreeList* titleList_ = nullptr;
    ImageButton* about_ = nullptr;
    ImageButton* help_ = nullptr;
    QPushButton* openDvd_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QComboBox* subtitles_ = nullptr;
    QComboBox* audio_ = nullptr;
    QComboBox* profiles_ = nullptr;
    QPushButton* configure_ = nullptr;
    QLineEdit* output_ = nullptr;
    QPushButton* browse_ = nullptr;
    ImageButton* start_ = nullptr;
    QCheckBox* shutdown_ = nullptr;
    AnchoredLayout layout_{*this};
    // The window's keys as it opened (its place as first shown).
    WindowSettings opened_;
    bool shown_ = false;
};
