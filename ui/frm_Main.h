// The main window: digests the typed text, or a file chosen or typed by path,
// and shows the MD5 digest as 32 uppercase hexadecimal digits.
#pragma once

#include "toolkit.h"

#include <QPalette>
#include <QWidget>

#include <memory>
#include <optional>

class Desktop;
class FileDigestJob;
class ProgressView;
class QDropEvent;
class QEventLoop;

class TfrmMain : public QWidget {
  Q_OBJECT
public:
  // `desktop` shows the file dialog and message boxes and must outlive the
  // window.
  explicit TfrmMain(Desktop &desktop, QWidget *parent = nullptr);
  // Stops a digest still running.
  ~TfrmMain() override;
  TfrmMain(const TfrmMain &) = delete;
  TfrmMain &operator=(const TfrmMain &) = delete;

  TLabel *Label2;
  TLabel *Label3;
  TLabel *Label4;
  TRadioGroup *rg;
  TEdit *E1;
  TEdit *E2;
  TLabel *L1;
  TLabel *Label5;
  TButton *btnFile;
  TButton *btnGen;
  TButton *Button3;
  TOpenDialog *OpenDialog1;
  TBevel *Bevel1;
  // Beside "MD5:" while E2's digest is compared with the clipboard's.
  TMark *Mark;

  void Label4Click();
  void rgClick();
  void btnFileClick();
  void Button3Click();
  void btnGenClick();
  void FormShow();
  void FormCreate();

  // A file handed over from outside (the command line, a drop): file mode
  // as by a click on "File", `path` in E1, and "Generate MD5" once the
  // caller has returned.
  void TakeFile(const QString &path);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Together with CreateControls, the form definition.
  void ApplyWindowSettings();
  void CreateControls();
  void BindHandlers();
  // Runs a handler the way an event runs it: whatever it throws ends up in
  // the error box instead of unwinding through Qt.
  void Run(void (TfrmMain::*handler)());
  void ShowMessage(const QString &text);
  void CentreOnScreen();

  // A file's digest runs on a worker. A short one is waited for with the
  // window drawn but deaf to input, as if it ran on this thread; a long one
  // gets the progress dialog.
  void DigestFile(const QString &path);
  void DigestEnded(quint64 job);
  void ConcludeDigest();
  void StopDigest();

  // The digest in E2 and what it is compared with: the input it belongs to
  // and the clipboard.
  void ShowDigest(const QString &digest, const QString &input);
  void UpdateDigestLook();

  void HandleFileDrag(QDropEvent *event);

  Desktop &desktop_;
  QPalette resultLook_; // E2's own, with nothing to compare

  std::unique_ptr<FileDigestJob> job_;
  QString jobInput_;
  quint64 jobSerial_ = 0;      // tells a finished job's late news from the current one's
  QEventLoop *waiting_ = nullptr; // while a new digest is given its first moments
  std::unique_ptr<ProgressView> progress_;

  struct ShownDigest {
    QString digest;
    QString input;
  };
  std::optional<ShownDigest> shown_; // the last digest the window put in E2
};
