// AboutDialog: the product name, the maker, the version from settings.ini
// (read each time the dialog is made, from settingsPath) and three links into
// the help page shipped beside the program. Shown modally by the main window
// from its About button and its context-menu item:
//     AboutDialog(session.settings, this).exec();
// Closed by OK, Escape or the close button; keeps no state.
// User-interface thread only.
#pragma once

#include <QDialog>

struct ProgramSettings;

class HyperlinkLabel;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // The version comes from `settings`' file each time the dialog opens.
    explicit AboutDialog(const ProgramSettings& settings, QWidget* parent = nullptr);

    HyperlinkLabel* homepageLink() const { return homepage_; }
    HyperlinkLabel* supportLink() const { return support_; }
    HyperlinkLabel* updateLink() const { return update_; }

private:
    HyperlinkLabel* homepage_;
    HyperlinkLabel* support_;
    HyperlinkLabel* update_;
};

// The address of a section of help.html in the program folder ("file:///..."),
// the whole page when `section` is empty.
QString helpPageAddress(const QString& section = {});
