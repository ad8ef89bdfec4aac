/*
 * Counts down in a modal dialog and passes the power-off request on only if that dialog was
 * accepted. A one-second timer drives tick(), which rewrites the message or, at zero, accepts just
 * as the button does.
 */
#include "app/shutdown_dialog.h"

#include "app/dialog_units.h"
#include "platform/notice.h"

#include <QLabel>
#include <QPushButton>

ShutdownDialog::ShutdownDialog(QWidget* parent, int seconds) : QDialog(parent), left_(seconds)
{
    DialogUnits du = prepareDialog(*this, QString::fromUtf8(kProgramCaption), 200, 56);
    message_ = du.place(new QLabel(message(left_), this), 10, 12, 180, 8);
    message_->setObjectName(QStringLiteral("message"));
    auto* now = du.place(new QPushButton(QStringLiteral("Shut Down &Now"), this), 48, 34, 70, 14);
    now->setObjectName(QStringLiteral("shutDownNow"));
    auto* cancel = du.place(new QPushButton(QStringLiteral("Cancel"), this), 124, 34, 66, 14);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter on a machine left alone must not be the way to power it off.
    cancel->setDefault(true);
    cancel->setFocus();
    connect(now, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    // The countdown starts at construction, but ticks arrive only while an event loop such as
    // exec() runs.
    timer_.start(1000);
}

QString ShutdownDialog::message(int secondsLeft)
{
    return QStringLiteral("The computer will shut down in %1 %2.")
        .arg(secondsLeft)
        .arg(secondsLeft == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

void ShutdownDialog::tick()
{
    // From 60, the first tick shows 59 and the sixtieth accepts, so "0 seconds" is not displayed.
    if (--left_ <= 0) {
        timer_.stop();
        accept();
        return;
    }
    message_->setText(message(left_));
}

bool ShutdownAskingDesktop::shutdownComputer()
{
    ShutdownDialog dialog(parent_);
    // The && keeps a cancelled dialog from reaching the real power-off.
    return dialog.exec() == QDialog::Accepted && desktop_.shutdownComputer();
}
