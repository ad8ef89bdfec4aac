#include "app/converter_app.h"

// Before any Qt header: its "slots" macro would rename ParamList::slots().
#include "session/session.h"

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/tip_dialog.h"
#include "formats/dvd/dvd_input.h"
#include "platform/desktop.h"
#include "platform/program_dir.h"

#include <QApplication>
#include <QFile>

namespace {

// The skin: a Qt style sheet beside the program, when there is one. A
// missing or unreadable file leaves the default look.
void applyStyleSheet(QApplication& app)
{
    QFile sheet(QString::fromStdString(GetProgramDir() + "dvd.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

} // namespace

int runConverterApp(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyStyleSheet(app);
    MessageBoxNotices notices;
    setNoticeSink(&notices);
    dvd_input_register();
    showTipOfTheDayAtStartup(app.arguments().mid(1), GetProgramDir() + "tips.txt");
    {
        Session session;
        std::unique_ptr<DesktopServices> desktop = makeDesktopServices();
        MainWindow window(session, *desktop);
        window.exec();
    }
    dvd_input_unregister();
    setNoticeSink(nullptr);
    return 0;
}
