// TipDialog: the Tip of the Day. Shows one tip at a time from "tips.txt" in
// the program folder and keeps its place in the application's profile store
// (platform/app_profile.h), section "Tip": "FilePos" (where the next search
// starts), "TimeStamp" (the creation time of the tips file that position
// belongs to; another file starts again from its top) and "StartUp" (1 when
// the tips are not to be shown at start-up).
//
// Constructing the dialog reads one tip, so the place moves on even when the
// dialog is never shown; destroying it stores the place. Close stores the
// start-up choice; Escape and the title bar's close button do not. Lines
// that begin with a blank, a tab, a line end or ";" are not tips; the search
// wraps to the file's top once, and a file without a single tip shows
// "Trouble reading the tips file" with Next Tip disabled.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdio>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

class TipDialog : public QDialog {
    Q_OBJECT
public:
    // `tipsPath` is shippedFile("tips.txt") in the program.
    explicit TipDialog(QWidget* parent = nullptr, const std::string& tipsPath = {});
    ~TipDialog() override;

    // Whether the caller is to show the dialog at start-up.
    bool showAtStartup() const { return showAtStartup_; }
    // The tip as read, line end included, or the reason there is none.
    const std::string& tipText() const { return tipText_; }

    // Next Tip: reads the next tip and shows it.
    void nextTip();

private:
    void buildControls();
    void buildHeading(QWidget& area);
    void openTips(const std::string& path);
    void readTip();
    void showTrouble();
    void closeClicked();

    std::FILE* tipsFile_ = nullptr;
    std::string tipText_;
    bool showAtStartup_ = true;
    QLabel* tipLabel_ = nullptr;
    QCheckBox* startupBox_ = nullptr;
    QPushButton* nextButton_ = nullptr;
};

// Start-up: unless `arguments` (without the program's name) hold the switch
// Embedding or Automation (after "-" or "/", any letter case), constructs
// the Tip of the Day, shows it modally when its start-up setting is on and
// destroys it. The main window is made after this returns. `tipsPath` as
// for TipDialog.
void showTipOfTheDayAtStartup(const QStringList& arguments, const std::string& tipsPath = {});
