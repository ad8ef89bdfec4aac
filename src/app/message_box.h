// The program's message boxes: notices with the caption "Quorin Velmora
// Converter" and the information or error icon, and Yes/No questions with
// the caption "Question" ("Stop process?" among them). Texts are shown as
// plain text, never as markup. User-interface thread only.
#pragma once

#include "platform/notice.h"

#include <string>

class QWidget;

void showMessage(QWidget* parent, const std::string& text, NoticeIcon icon = NoticeIcon::Information);
// A question with the caption "Question", Yes and No; true for Yes.
bool askYesNo(QWidget* parent, const std::string& question);
// "Stop process?"; true when the user answers Yes.
bool askStopProcess(QWidget* parent);

// Shows the program's notices (showNotice) as message boxes over the
// active window; install it with setNoticeSink().
class MessageBoxNotices : public NoticeSink {
public:
    void show(const std::string& text, NoticeIcon icon) override;
};
