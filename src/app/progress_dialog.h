// The Progress dialog: shown modally while a conversion job runs. Opening it
// starts a ConversionWorker on the job; the worker's reports (percentage,
// status line) and its end reach the dialog as calls that run on the
// user-interface thread while the worker waits (blocking queued calls). The
// dialog ends only when the worker asks, with 100.
//
// Below the bar, "Left: 00:03:12" tells the time left at the rate so far,
// once the job has run a few seconds.
//
// Pause holds the worker and turns into Continue, which lets it go on.
// Stop, and the window's close command, ask "Stop process?"; Yes resumes a
// paused worker, marks the job stopped and stops the running engine. Enter
// and Escape do nothing. Pause and Stop do nothing once the worker is done.
//
// The main window starts a job with
//   ProgressJobFront front(this, desktop);
//   OnStart(session, outputText, shutdownWhenDone, front, desktop);
// which runs this dialog modally over the main window; a job that ends
// while none of the program's windows is active is told to the desktop as
// a notification.
#pragma once

#include "conversion/job.h"
#include "conversion/worker.h"

#include <QDialog>
#include <QElapsedTimer>

#include <atomic>

class DesktopServices;
class QLabel;
class QPushButton;
class TextProgressBar;

class ProgressDialog : public QDialog, public ProgressView {
public:
    // Controls: 1019 status line, 1016 progress bar, 1017 Pause, 1018 Stop;
    // "timeLeft" the time left.
    explicit ProgressDialog(Job& job, QWidget* parent = nullptr);
    // Whether one of the program's windows was active when the job ended.
    bool endedInView() const { return endedInView_; }
    // Waits for a worker still running: it is stopped, and its last calls
    // are answered, before the dialog goes.
    ~ProgressDialog() override;

    // ProgressView: called on the worker thread.
    void showPercent(int percent, const std::string& barText) override;
    void showStatus(const std::string& text) override;
    void endProgress(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pauseOrContinue();
    void askToStop();
    // Runs `call` on the user-interface thread and waits for it.
    template <class Call>
    void onUiThread(Call call);

    ConversionWorker worker_;
    QLabel* status_;
    QLabel* timeLeft_;
    TextProgressBar* bar_;
    QPushButton* pause_;
    QElapsedTimer clock_;
    bool started_ = false;
    bool ending_ = false;
    bool endedInView_ = true;
    std::atomic<bool> endAnswered_{false};
};

// Runs each job under a ProgressDialog over `parent`; the end of a job the
// user did not see goes to `desktop` as a notification.
class ProgressJobFront : public JobFront {
public:
    ProgressJobFront(QWidget* parent, DesktopServices& desktop) : parent_(parent), desktop_(desktop) {}
    int runWithProgress(Job& job) override;

private:
    QWidget* parent_;
    DesktopServices& desktop_;
};
