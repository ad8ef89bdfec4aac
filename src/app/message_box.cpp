/*
 * Builds message boxes that block until they are answered; askStopProcess goes through askYesNo,
 * and notices sent to the sink end in showMessage.
 */
#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>

void showMessage(QWidget* parent, const std::string& text, NoticeIcon icon)
{
    QMessageBox box(icon == NoticeIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromUtf8(kProgramCaption), QString::fromStdString(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool askYesNo(QWidget* parent, const std::string& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Escape or closing the box counts as No, its only button of that role, so dismissing the
    // question returns false.
    return box.exec() == QMessageBox::Yes;
}

bool askStopProcess(QWidget* parent)
{
    return askYesNo(parent, "Stop process?");
}

void MessageBoxNotices::show(const std::string& text, NoticeIcon icon)
{
    showMessage(QApplication::activeWindow(), text, icon);
}
