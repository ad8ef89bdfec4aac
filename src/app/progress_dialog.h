// The Progress dialog: shown modally while a conversion job runs. Opening it
// starts a ConversionWorker on the job; the worker's reports (percentage,
// status line) and its end reach the dialog as calls that run on the
// user-interface thread while the worker waits (blocking queued calls). The
// dialog ends only when the worker asks, with 100.
//
// Pause holds the worker and turns into Continue, which lets it go on.
// Stop, and the window's close command, ask "Stop process?"; Yes resumes a
// paused worker, marks the job stopped and stops the running engine. Enter
// and Escape do nothing. Pause and Stop do nothing once the worker is done.
//
// The main window starts a job with
//   ProgressJobFront front(this);
//   OnStart(session, outputText, shutdownWhenDone, front, desktop);
// which runs this dialog modally over the main window.
#pragma once

#include "conversion/job.h"
#include "conversion/worker.h"

#include <QDialog>

#include <atomic>

class QLabel;
class QPushButton;
class TextProgressBar;

class ProgressDialog : public QDialog, public ProgressView {
public:
    // Controls: 1019 status line, 1016 progress bar, 1017 Pause, 1018 Stop.
    explicit ProgressDialog(Job& job, QWidget* parent = nullptr);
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
    TextProgressBar* bar_;
    QPushButton* pause_;
    bool started_ = false;
    bool ending_ = false;
    std::atomic<bool> endAnswered_{false};
};

// Runs each job under a ProgressDialog over `parent`.
class ProgressJobFront : public JobFront {
public:
    explicit ProgressJobFront(QWidget* parent) : parent_(parent) {}
    int runWithProgress(Job& job) override;

private:
    QWidget* parent_;
};
