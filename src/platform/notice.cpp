/*
 * Passes each message to one current sink, which starts as a static sink that prints a line to
 * standard error, so currentSink is never null.
 */
#include "platform/notice.h"

#include <cstdio>

namespace {

class StderrNotice : public NoticeSink {
public:
    void show(const std::string& text, NoticeIcon icon) override
    {
        std::fprintf(stderr, "%s%s\n", icon == NoticeIcon::Error ? "error: " : "", text.c_str());
    }
};

StderrNotice stderrNotice;
NoticeSink* currentSink = &stderrNotice;

} // namespace

void setNoticeSink(NoticeSink* sink)
{
    currentSink = sink ? sink : &stderrNotice;
}

void showNotice(const std::string& text, NoticeIcon icon)
{
    currentSink->show(text, icon);
}
