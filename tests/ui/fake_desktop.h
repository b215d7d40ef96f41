// Stands in for the desktop: records what the window asks for and answers
// the file dialog as scripted, without showing anything.
#pragma once

#include "desktop.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class FakeDesktop final : public Desktop {
public:
  struct Box {
    QString caption;
    QString text;
    bool error;
  };

  std::optional<QString> OpenFile(QWidget * /*owner*/, const OpenFileRequest &request) override {
    requests.append(request);
    return choice;
  }
  void ShowMessage(QWidget * /*owner*/, const QString &caption, const QString &text) override {
    boxes.append({caption, text, false});
  }
  void ShowError(QWidget * /*owner*/, const QString &caption, const QString &text) override {
    boxes.append({caption, text, true});
  }
  void OpenUrl(const QUrl &url) override { urls.append(url); }

  // The file dialog's answer: a path, or nothing for a cancel.
  std::optional<QString> choice;

  QList<OpenFileRequest> requests;
  QList<Box> boxes;
  QList<QUrl> urls;
};
