#include "session/session.h"

#include "app/converter_app.h"
#include "app/main_window.h"
#include "app/tip_dialog.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "platform/program_dir.h"
#include "platform/regular_file.h"

#include <optional>
#include <string>

namespace {

// The skin: a Qt style sheet beside the program, when there is one. A
// missing or unreadable file (or anything but a file) leaves the default look.
void applyStyleSheet(QApplication& app)
{
    if (std::optional<std::string> sheet = readRegularFile(GetProgramDir() + "dvd.qss"))
        app.setStyleSheet(QString::fromStdString(*sheet));
}

} // namespace

ConverterApp::ConverterApp(int& argc, char** argv) : app_(argc, argv)
{
    setNoticeSink(&notices_);
    dvd_input_register();
}

ConverterApp::~ConverterApp()
{
    dvd_input_unregister();
    setNoticeSink(nullptr);
}

int ConverterApp::run()
{
    applyStyleSheet(app_);
    showTipOfTheDayAtStartup(app_.arguments().mid(1), GetProgramDir() + "tips.txt");
    Session session;
    std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
    MainWindow window(session, *desktop);
    window.exec();
    return 0;
}
