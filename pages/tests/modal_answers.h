// Answers to the modal windows the page opens (message boxes, file dialogs), given before the
// command that opens them: a timer looks for the window and presses what the user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <string>

struct MessageBoxSeen {
  std::string text, caption;
  std::vector<std::string> buttons;
};

// The next message box is answered with this button; what it showed goes to *seen.
inline void answerMessageBox(QMessageBox::StandardButton button, MessageBoxSeen* seen = nullptr) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, button, seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      if (seen) {
        seen->text = box->text().toStdString();
        seen->caption = box->windowTitle().toStdString();
        for (QAbstractButton* b : box->buttons()) seen->buttons.push_back(b->text().toStdString());
      }
      if (QAbstractButton* b = box->button(button)) QTest::mouseClick(b, Qt::LeftButton);
    }
  });
  poll->start();
}
