/*
 * Starts the desktop program, runs its main window and turns end signals into an orderly close.
 * run() applies the style sheet, shows the tip, builds the session and the window, and then stays
 * in the window's modal loop, where a disc from the command line is opened. EndSignals links
 * signals to that loop: the handler writes the signal's number into a pipe, and a socket notifier
 * reads it on the user-interface thread.
 */
#include "session/session.h"

#include "app/converter_app.h"
#include "app/main_window.h"
#include "app/tip_dialog.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "platform/file_places.h"
#include "platform/regular_file.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The skin: a Qt style sheet among the shipped files, when there is one. A
// missing or unreadable file (or anything but a file) leaves the default look.
void applyStyleSheet(QApplication& app)
{
    if (std::optional<std::string> sheet = readRegularFile(shippedFile("dvd.qss")))
        app.setStyleSheet(QString::fromStdString(*sheet));
}

bool isSwitch(const QString& argument)
{
    if (argument.startsWith(QLatin1Char('-')))
        return true;
    // Absolute paths begin with "/" too, so after a slash only the two known names count as
    // switches: "/automation" is one, "/media/dvd" is a disc.
    QString flag = argument.mid(1);
    return argument.startsWith(QLatin1Char('/')) &&
           (flag.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            flag.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0);
}

// At file level because a signal handler gets no argument of its own to reach the pipe by; -1
// marks an end that is not open.
int signalPipe[2] = {-1, -1};

void onEndSignal(int signal)
{
    unsigned char number = static_cast<unsigned char>(signal);
    // write() may be called in a signal handler, which Qt's functions may not. The pipe does not
    // block, so a full one cannot hang the program here.
    ssize_t written = write(signalPipe[1], &number, 1);
    (void)written;
}

// Carries an end signal over to the user-interface thread, where it closes
// the window when nothing else is open, or ends the program as the signal
// would have.
class EndSignals {
public:
    explicit EndSignals(QDialog& window)
    {
        // The pipe has to exist before the handlers are installed, since they write to it. If it
        // cannot be made, the signals keep the action they had.
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [&window] {
            unsigned char number = 0;
            // One byte is read per activation; the notifier fires again while more are waiting.
            if (read(signalPipe[0], &number, 1) != 1)
                return;
            // The main window itself runs modally, so it is the active modal widget just when no
            // dialog lies above it.
            if (QApplication::activeModalWidget() == &window) {
                window.close();
                return;
            }
            // With the default action restored, raising the signal ends the process by that
            // signal, and the parent sees it in the exit status.
            std::signal(number, SIG_DFL);
            std::raise(number);
        });
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigset_t ends;
        sigemptyset(&ends);
        for (int signal : kEndSignals) {
            sigaction(signal, &action, nullptr);
            sigaddset(&ends, signal);
        }
        // Started with them blocked, the program still hears them from now on.
        pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
    }
    ~EndSignals()
    {
        // The handlers go first, so that none writes to a closed descriptor; the notifier goes
        // before the descriptor it watches.
        for (int signal : kEndSignals)
            std::signal(signal, SIG_DFL);
        notifier_.reset();
        for (int& fd : signalPipe)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

const char* const kHelp =
    "usage: velmora [DVD]\n"
    "       velmora --help | --version\n"
    "\n"
    "Opens Velmora Converter's window; DVD (a VIDEO_TS folder, a folder that\n"
    "holds one, a disc image or a device) is opened at start.\n"
    "\n"
    "  -Embedding, -Automation   start without the Tip of the Day\n"
    "  --help                    show this help\n"
    "  --version                 show the program's version\n"
    "\n"
    "velmora-cli converts without a display (velmora-cli --help).\n";

} // namespace

std::optional<int> answerInformationSwitch(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

std::string discArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (!argument.isEmpty() && !isSwitch(argument))
            return QFileInfo(argument).absoluteFilePath().toStdString();
    return {};
}

ConverterApp::ConverterApp(int& argc, char** argv) : app_(argc, argv)
{
    setNoticeSink(&notices_);
    dvd_input_register();
}

ConverterApp::~ConverterApp()
{
    dvd_input_unregister();
    // Cleared here while notices_ still exists, as members are destroyed after this body.
    setNoticeSink(nullptr);
}

int ConverterApp::run()
{
    applyStyleSheet(app_);
    QStringList arguments = app_.arguments().mid(1);
    showTipOfTheDayAtStartup(arguments, shippedFile("tips.txt"));
    Session session;
    std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
    MainWindow window(session, *desktop);
    // The zero timer fires once exec() is processing events. The path is captured by value because
    // this variable ends with the if statement.
    if (std::string disc = discArgument(arguments); !disc.empty())
        QTimer::singleShot(0, &window, [&window, disc] { window.openDisc(droppedDiscPath(disc)); });
    // Declared after the window and so destroyed before it: the notifier's lambda refers to the
    // window.
    EndSignals endSignals(window);
    window.exec();
    return 0;
}
