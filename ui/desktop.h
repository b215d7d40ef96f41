// The seam between the window and the desktop: the file dialog, the message
// boxes and the URL opener. The window only ever reaches them through a
// Desktop, so tests can answer in place of the user without anything blocking.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

struct OpenFileRequest {
  QString filter;     // in Qt's form, e.g. "All File (*)"
  QString initialDir; // empty: the dialog's own choice
  QString fileName;   // a bare name, a full path, or empty
};

class Desktop {
public:
  virtual ~Desktop() = default;

  // A modal dialog for one file, which need not exist. Returns the chosen
  // path, or nothing when the user cancels.
  virtual std::optional<QString> OpenFile(QWidget *owner, const OpenFileRequest &request) = 0;
  // A modal box with no icon and one OK button that Enter and Esc both close.
  virtual void ShowMessage(QWidget *owner, const QString &caption, const QString &text) = 0;
  // The same with the stop icon.
  virtual void ShowError(QWidget *owner, const QString &caption, const QString &text) = 0;
  // Hands the address to the desktop; what becomes of it is the desktop's
  // business.
  virtual void OpenUrl(const QUrl &url) = 0;
};

// The real thing: Qt's own file dialog, QMessageBox and QDesktopServices.
class QtDesktop final : public Desktop {
public:
  std::optional<QString> OpenFile(QWidget *owner, const OpenFileRequest &request) override;
  void ShowMessage(QWidget *owner, const QString &caption, const QString &text) override;
  void ShowError(QWidget *owner, const QString &caption, const QString &text) override;
  void OpenUrl(const QUrl &url) override;
};
