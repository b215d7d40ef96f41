// The main window: digests the typed text, or a file chosen or typed by path,
// and shows the MD5 digest as 32 uppercase hexadecimal digits.
#pragma once

#include "clipboard_digest.h"
#include "file_digest.h"
#include "sidecar_list.h"
#include "toolkit.h"

#include <QFutureWatcher>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class Desktop;
class ProgressView;
class QAction;
class QDropEvent;
class QEventLoop;
class QMenu;

class TfrmMain : public TForm {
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
  TLink *Label4;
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
  // Beside "MD5:" while E2's digest is compared with the clipboard's or a
  // checksum list's.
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

signals:
  // The checksum lists beside a digested file have been read, whatever they
  // said.
  void besideFileLooked();
  // A checksum list dropped on the window has been read for the files it
  // names, whatever it held.
  void droppedListRead();

  // Both reach the window itself, queued.
  void generateRequested(QPrivateSignal);
  void cancelRequested(quint64 job, QPrivateSignal);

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

  // A file's digest runs in the background. A short one is waited for with
  // the window drawn but deaf to input, as if it ran on this thread; a long
  // one gets the progress dialog.
  void DigestFile(const QString &path);
  void DigestEnded(quint64 job);
  void ConcludeDigest();
  void StopDigest();
  void ShowDigestProgress();

  // The digest in E2 and what it is compared with: the input it belongs to,
  // the clipboard and a checksum list beside the file.
  void ShowDigest(const QString &digest, const QString &input, bool file);
  struct Comparison {
    Verdict verdict = Verdict::None;
    QString note; // the tooltip
  };
  Comparison CompareShownDigest() const;
  void UpdateDigestLook();
  void LookBesideFile(const QString &path, const QString &digest);

  // E2's context menu, and what its entries copy.
  void CreateResultMenu();
  void PrepareResultMenu();
  std::optional<QString> Md5sumLine() const;
  void CopyResult(const QString &text);

  void HandleFileDrag(QDropEvent *event);

  // A checksum list dropped on the window is digested as any file; a link
  // under the result box offers to verify the files it names instead. It
  // lies where the form has room, and is there only while the list is the
  // input.
  void OfferToVerify(const QString &list);
  void ShowVerifyLink(std::size_t files);
  void ForgetDroppedList();

  Desktop &desktop_;
  QPalette resultLook_; // E2's own, with nothing to compare

  std::unique_ptr<QFutureWatcher<FileDigestResult>> job_;
  std::shared_ptr<FileDigestProgress> jobProgress_;
  QString jobInput_;
  quint64 jobSerial_ = 0;         // tells a finished job's late news from the current one's
  QEventLoop *waiting_ = nullptr; // while a new digest is given its first moments
  std::unique_ptr<ProgressView> progress_;
  QTimer progressTimer_;

  struct ShownDigest {
    QString digest;
    QString input;
    bool file = false;
    // What the input is known by: a file by its path, a text by its digest,
    // which keeps the key short however long the text.
    QString Key() const {
      return file ? QStringLiteral("file:") + input : QStringLiteral("text:") + digest;
    }
  };
  std::optional<ShownDigest> shown_; // the last digest the window put in E2
  ShownDigests history_;             // every digest it put there
  // What a checksum list beside shown_'s file says, once read.
  std::optional<ListedDigest> listed_;
  std::unique_ptr<QFutureWatcher<std::optional<ListedDigest>>> listLookup_;

  QString droppedList_;
  QPointer<TLink> verifyLink_;
  std::unique_ptr<QFutureWatcher<std::optional<std::size_t>>> listCount_;

  // E2's context menu: Copy, Copy in lowercase, Copy as md5sum line.
  QMenu *resultMenu_ = nullptr;
  QAction *copyAction_ = nullptr;
  QAction *copyLowerAction_ = nullptr;
  QAction *copyLineAction_ = nullptr;
};
