// Answers to the modal windows the page opens (message boxes, file dialogs), given before the
// command that opens them: a timer looks for the window and presses what the user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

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

// The next file dialog is answered with this path, as if typed and confirmed.
inline void answerFileDialog(const std::filesystem::path& choice) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, choice] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      d->selectFile(QString::fromStdString(choice.string()));
      if (auto* name = d->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QString::fromStdString(choice.string()));
      static_cast<QDialog*>(d)->accept();
      if (d->isVisible()) d->reject();
    }
  });
  poll->start();
}
