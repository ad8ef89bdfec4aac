// Helpers for driving the desktop program's modal windows from a test:
// answering the message boxes they open, waiting on the event loop, and
// finding a window's controls by their template ids.
#pragma once

#include "app/dialog_units.h"
#include "qt_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace testsupport {

// While it lives, answers every message box that becomes the active modal
// window with `answer` (a box without that button gets its first one),
// and records what each box showed.
class MessageAnswerer {
public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    explicit MessageAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerActiveBox(); });
        timer_.start(5);
    }
    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }

    std::vector<Seen> seen;

private:
    void answerActiveBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_)
            return;
        last_ = box;
        seen.push_back({box->windowTitle(), box->text(), box->icon()});
        QAbstractButton* button = box->button(answer_);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }

    QMessageBox::StandardButton answer_;
    QPointer<QMessageBox> last_;
    QTimer timer_;
};

// While it lives, runs `act` once on the first modal window that `matches`,
// however long it takes to come.
class OnModal {
public:
    OnModal(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> act)
        : matches_(std::move(matches)), act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !matches_(*modal))
                return;
            timer_.stop();
            act_(*modal);
        });
        timer_.start(5);
    }

private:
    std::function<bool(QWidget&)> matches_;
    std::function<void(QWidget&)> act_;
    QTimer timer_;
};

// Runs the event loop until `done` holds or five seconds have passed.
inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <class Widget>
Widget* control(QWidget& window, int id)
{
    return window.findChild<Widget*>(controlName(id));
}

inline void click(QWidget& window, int id)
{
    control<QAbstractButton>(window, id)->click();
}

} // namespace testsupport
