// The seam between the window and the desktop: the file dialog, the message
// boxes, the progress dialog and the URL opener. The window only ever reaches
// them through a Desktop, so tests can answer in place of the user without
// anything blocking.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

struct OpenFileRequest {
  QString filter;     // in Qt's form, e.g. "All File (*)"
  QString initialDir; // empty: the dialog's own choice
  QString fileName;   // a bare name, a full path, or empty
};

// Where to save a file: the dialog opens on `path` (a folder and a name).
struct SaveFileRequest {
  QString caption;
  QString filter; // in Qt's form, e.g. "Checksum lists (*.md5 MD5SUMS)"
  QString path;
};

// Files to open, several at once, which must exist.
struct OpenFilesRequest {
  QString caption;
  QString filter;
  QString folder;      // where the dialog opens; empty: its own choice
  QStringList history; // folders used lately, offered for a quick return
};

// A check box under a question: what it says, and whether it is ticked.
struct Toggle {
  QString text;
  bool checked = false;
};

// A progress dialog on screen; destroying it closes it.
class ProgressView {
public:
  virtual ~ProgressView() = default;
  virtual void SetProgress(std::uint64_t done, std::uint64_t total) = 0;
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
  // A modal dialog for a long digest of the file `fileName`, shown until the
  // view is destroyed, which must happen before `owner` goes. Returns at
  // once. `cancel` runs when the user cancels (the Cancel button, Esc or the
  // close box); it must not destroy the view while it runs.
  virtual std::unique_ptr<ProgressView> ShowProgress(QWidget *owner, const QString &caption,
                                                     const QString &fileName,
                                                     std::function<void()> cancel) = 0;
  // Hands the address to the desktop; what becomes of it is the desktop's
  // business. False when nothing could be started to open it.
  virtual bool OpenUrl(const QUrl &url) = 0;

  // The file list window's dialogs, modal like the others. The chosen path,
  // or nothing when the user cancels. Saving over a file asks first.
  virtual std::optional<QString> SaveFile(QWidget *owner, const SaveFileRequest &request) = 0;
  virtual std::optional<QString> ChooseFolder(QWidget *owner, const QString &caption,
                                              const QString &folder) = 0;
  // The chosen files; none when the user cancels.
  virtual QStringList OpenFiles(QWidget *owner, const OpenFilesRequest &request) = 0;
  // A question box with one button for each of `choices`, the first the
  // default. The index of the one pressed, or nothing for Esc or the close
  // box.
  virtual std::optional<int> Ask(QWidget *owner, const QString &caption, const QString &text,
                                 const QStringList &choices) = 0;
  // The same with check boxes under the text, ticked as `toggles` says; once
  // a button is pressed, `toggles` says how the user left them.
  virtual std::optional<int> AskWithToggles(QWidget *owner, const QString &caption,
                                            const QString &text, const QStringList &choices,
                                            QList<Toggle> &toggles) = 0;
  // Shows the file in its folder through the file manager, selected where
  // it can be. False when nothing could be started.
  virtual bool ShowInFolder(const QString &path) = 0;
};

// The real thing: Qt's own file dialog, QMessageBox, a ProgressDialog,
// QDesktopServices and the file manager's D-Bus interface.
class QtDesktop final : public Desktop {
public:
  std::optional<QString> OpenFile(QWidget *owner, const OpenFileRequest &request) override;
  void ShowMessage(QWidget *owner, const QString &caption, const QString &text) override;
  void ShowError(QWidget *owner, const QString &caption, const QString &text) override;
  std::unique_ptr<ProgressView> ShowProgress(QWidget *owner, const QString &caption,
                                             const QString &fileName,
                                             std::function<void()> cancel) override;
  bool OpenUrl(const QUrl &url) override;

  std::optional<QString> SaveFile(QWidget *owner, const SaveFileRequest &request) override;
  std::optional<QString> ChooseFolder(QWidget *owner, const QString &caption,
                                      const QString &folder) override;
  QStringList OpenFiles(QWidget *owner, const OpenFilesRequest &request) override;
  std::optional<int> Ask(QWidget *owner, const QString &caption, const QString &text,
                         const QStringList &choices) override;
  std::optional<int> AskWithToggles(QWidget *owner, const QString &caption, const QString &text,
                                    const QStringList &choices, QList<Toggle> &toggles) override;
  // The file manager's org.freedesktop.FileManager1 over D-Bus, which selects
  // the file; else the folder's address, opened as OpenUrl opens one.
  bool ShowInFolder(const QString &path) override;
};
