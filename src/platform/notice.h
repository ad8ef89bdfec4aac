// User messages. The program's parts report what the user must learn through
// showNotice(); the front end decides how it looks (a message box with the
// program's caption on the desktop, a line on standard error in the command
// line). Until a front end installs its sink, messages go to standard error.
#pragma once

#include <string>

enum class NoticeIcon { Information, Error };

// The caption of the program's message boxes.
inline constexpr const char* kProgramCaption = "Quorin Velmora Converter";

class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void show(const std::string& text, NoticeIcon icon) = 0;
};

// Installs `sink` (not owned; null restores the standard-error default).
void setNoticeSink(NoticeSink* sink);
void showNotice(const std::string& text, NoticeIcon icon);
