// The one QApplication of a widget test program, made on first use. Widget
// tests run on Qt's offscreen platform (set by the test's environment) with
// the fonts scripts/bootstrap installs, so sizes and pixels do not depend
// on the machine.
#pragma once

#include <QApplication>

namespace testsupport {

inline QApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "velmora-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace testsupport
