/*
 * Runs a conversion on a worker thread behind a modal dialog and keeps the two in step. Showing
 * the dialog starts the worker; its reports are carried to the user-interface thread by
 * onUiThread(), which holds the worker until each has been handled. The user's buttons act on the
 * worker directly, and closing the window only asks to stop. The dialog ends through
 * endProgress(), after which the destructor waits for endAnswered_ before the members go.
 * ProgressJobFront wraps one such run and adds the notification.
 */
#include "app/progress_dialog.h"

#include "app/dialog_units.h"
#include "app/message_box.h"
#include "controls/widgets/text_progress_bar.h"
#include "conversion/job_control.h"
#include "dvd/title_model.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>

namespace {

const QString kPause = QStringLiteral("Pause");
const QString kContinue = QStringLiteral("Continue");

// The Pause button's caption is the only record of whether the job is paused, so whoever changes
// the state must change the caption too.
bool captionIs(const QPushButton& button, const QString& caption)
{
    return button.text().compare(caption, Qt::CaseInsensitive) == 0;
}

QPushButton* keylessButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false); // Enter presses nothing here
    return button;
}

} // namespace

ProgressDialog::ProgressDialog(Job& job, QWidget* parent) : QDialog(parent), worker_(job, *this)
{
    DialogUnits du = prepareDialog(*this, QStringLiteral("Progress"), 328, 89);
    status_ = du.place(withId(new QLabel(QStringLiteral("Preparing ... ... "), this), 1019), 19, 17, 282, 8);
    status_->setTextFormat(Qt::PlainText);
    // The bar sits in a one-pixel border, as the platform's bordered bar does.
    auto* border = du.place(new QFrame(this), 20, 35, 288, 14);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    bar_ = withId(new TextProgressBar(border), 1016);
    bar_->setGeometry(border->rect().adjusted(1, 1, -1, -1));
    bar_->setRange(0, 100);
    bar_->showText(false);
    timeLeft_ = du.place(new QLabel(this), 20, 53, 288, 8);
    timeLeft_->setObjectName(QStringLiteral("timeLeft"));
    timeLeft_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pause_ = du.place(withId(keylessButton(kPause, this), 1017), 79, 66, 50, 14);
    auto* stop = du.place(withId(keylessButton(QStringLiteral("Stop"), this), 1018), 173, 65, 50, 14);
    connect(pause_, &QPushButton::clicked, this, [this] { pauseOrContinue(); });
    connect(stop, &QPushButton::clicked, this, [this] { askToStop(); });
}

ProgressDialog::~ProgressDialog()
{
    // A dialog that was never shown has no running worker, and endAnswered_ would never become
    // true in the loop below.
    if (!started_)
        return;
    // Stopping alone is not enough: a worker blocked in a report needs this thread to process
    // events, so joining it without the loop below could deadlock.
    worker_.stop();
    // The worker may be waiting for this thread in a report or at its end.
    while (!endAnswered_)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class Call>
void ProgressDialog::onUiThread(Call call)
{
    // A blocking queued call to the thread it is made from would wait for itself forever, hence
    // the direct call.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::BlockingQueuedConnection);
}

void ProgressDialog::showPercent(int percent, const std::string& barText)
{
    onUiThread([this, percent, text = QString::fromStdString(barText)] {
        bar_->showText(true);
        bar_->setText(text);
        bar_->setPos(percent);
        // The clock counts milliseconds and the estimate takes seconds. Without an estimate the
        // label is cleared.
        std::optional<double> left = jobTimeLeft(clock_.elapsed() / 1000.0, percent);
        timeLeft_->setText(left ? QString::fromStdString("Left: " + formatDuration(*left)) : QString());
    });
}

void ProgressDialog::showStatus(const std::string& text)
{
    onUiThread([this, status = QString::fromStdString(text)] { status_->setText(status); });
}

void ProgressDialog::endProgress(int result)
{
    onUiThread([this, result] {
        // Set before done(), so that a close event from then on passes closeEvent() instead of
        // raising the Stop question.
        ending_ = true;
        // Has to be read before done() hides the dialog, which can change the active window.
        endedInView_ = QApplication::activeWindow() != nullptr;
        done(result);
    });
    // Set only once the blocking call has returned, as the last use of the dialog in this method.
    // It is atomic because the destructor reads it from the other thread.
    endAnswered_ = true;
}

void ProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, for example when restored after being minimised; the
    // flag keeps the worker from being started again.
    if (!started_) {
        started_ = true;
        clock_.start();
        worker_.start();
    }
}

void ProgressDialog::pauseOrContinue()
{
    if (worker_.finished())
        return;
    if (captionIs(*pause_, kPause)) {
        worker_.pause();
        pause_->setText(kContinue);
    } else {
        worker_.resume();
        pause_->setText(kPause);
    }
}

void ProgressDialog::askToStop()
{
    if (worker_.finished() || !askStopProcess(this))
        return;
    // The stop below also resumes a paused worker, so the caption goes back to match.
    if (captionIs(*pause_, kContinue))
        pause_->setText(kPause);
    worker_.stop(); // resumes a paused worker after marking the job stopped
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    if (ending_) {
        QDialog::closeEvent(event);
        return;
    }
    // The window stays open even after a Yes; it goes when the worker reports its end.
    event->ignore();
    askToStop();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Swallowed here because QDialog would otherwise reject on Escape, closing the dialog while
    // the worker still runs.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

int ProgressJobFront::runWithProgress(Job& job)
{
    ProgressDialog dialog(job, parent_);
    // Returns the value the worker handed to endProgress().
    int ended = dialog.exec();
    if (!dialog.endedInView()) {
        JobOutcome outcome = jobOutcome(job.control.result(), job.failures, job.cutShort);
        QString text = QString::fromStdString(outcome.text);
        // Only the first line of the outcome goes into the notification: "A\nB" is sent as "A".
        desktop_.notify(kProgramCaption, text.section(QLatin1Char('\n'), 0, 0).toStdString());
    }
    return ended;
}
