// The file list window: many files at once, from folders, several files or
// checksum lists, digested through files::FileRun on one thread per core.
// Rows fill in as digests finish; the window polls the run a few times a
// second and learns of its end from a task that waits for it (background.h),
// so it never waits on a worker. More files, folders and lists can be added
// at any time (buttons, drops); each runs once the one before is done. It
// saves md5sum lists that verify where they are saved, exports a CSV report
// as rows come in, copies rows, and for two files says whether they are the
// same. Lists may be audited against their folders instead of verified, and
// brought up to date from the window.
#pragma once

#include "file_list_source.h"
#include "file_run.h"
#include "list_update.h"

#include <QFutureWatcher>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CsvExport;
class Desktop;
class FileListModel;
class ProblemFilter;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

class FileListWindow final : public QWidget {
  Q_OBJECT
public:
  // Starts at once on `jobs` threads (0: one per core); a source with no
  // paths gives an empty window, to add files to. `desktop` shows the
  // dialogs and must outlive the window.
  FileListWindow(Desktop &desktop, const FileListSource &source, QWidget *parent = nullptr,
                 unsigned jobs = 0);
  // Shows `run`, begun by StartRun on the same source: digesting can start
  // before the window system is up, which takes as long as a small folder.
  FileListWindow(Desktop &desktop, const FileListSource &source,
                 std::shared_ptr<morvane::files::FileRun> run);
  // By the settings the windows keep: whether lists are audited, and the
  // exclusions.
  static std::shared_ptr<morvane::files::FileRun> StartRun(const FileListSource &source,
                                                           unsigned jobs = 0);
  // Stops the run; its threads end in the background, once storage lets
  // their reads go.
  ~FileListWindow() override;
  FileListWindow(const FileListWindow &) = delete;
  FileListWindow &operator=(const FileListWindow &) = delete;

  bool IsRunning() const { return run_ != nullptr; }
  FileListModel *Model() const { return model_; }
  // The folder names are written relative to when copied, and first offered
  // for saving.
  const QString &SaveFolder() const { return saveFolder_; }

  // Runs `source` too, once what runs now is done.
  void Add(const FileListSource &source);

  // The buttons', keys' and menu's actions.
  void AddFiles();
  void AddFolder();
  void AddLists();
  void Stop();
  void RunAgain();
  void Save();
  void ExportReport();
  void CopyLines();
  void CopyDigest(bool upper);
  void CopyPath();
  void ShowInFolder();
  void ChangeFolder();
  void UpdateLists();

  // The updates of lists are written through `files` (the system's calls
  // by default).
  void SetFileWrites(std::shared_ptr<morvane::batch::FileWrites> files);

signals:
  // Every row has its result (or was stopped), and nothing waits to run.
  void finished();
  // An update of lists was written, or failed.
  void updated();

protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  static constexpr int kBarSteps = 1000; // the progress bar's range

  void Begin(const FileListSource &source, std::shared_ptr<morvane::files::FileRun> run);
  void StartNext();
  void EndRun();
  void CreateControls();
  void LoadSettings();
  void SaveSettings() const;
  static void RememberFolder(const QString &folder);
  static QStringList RecentFolders();
  void UpdateCaption();
  void Poll();
  void ShowProgress(const morvane::files::FileRun::Progress &progress);
  void RunEnded(const morvane::files::FileRun::Progress &progress);
  void Conclude();
  void Summarise();
  QString Excluded() const;
  void SummariseFiles();
  void SummarisePair();
  QString ListCounts(bool audited) const;
  void SummariseLists();
  void ShowSummary(const QString &text, std::optional<bool> good);
  QList<int> SelectedRows() const;
  void UpdateActions();
  void ShowCurrentRow();
  void FitResults(const std::vector<morvane::files::Result> &results);
  void Report(const std::vector<morvane::files::Result> &results);
  void EndReport();
  // Puts `bytes` on the clipboard: as text where they are UTF-8, else as
  // they are, saying so in the status line.
  void CopyBytes(const QByteArray &bytes, const QString &copied);
  bool IsPair() const;
  void KeepSorted();
  bool Audited() const;
  void UpdatesWritten();

  Desktop &desktop_;
  const unsigned jobs_;
  std::vector<FileListSource> sources_; // all that was added, in order
  std::deque<FileListSource> queued_;   // added, not yet run
  QString saveFolder_;
  bool saveFolderChosen_ = false; // by Change… or a save; else it follows the rows
  bool stopped_ = false;

  // The runs so far, and the one running.
  std::vector<morvane::files::ListReport> lists_;
  std::uint64_t bytesRead_ = 0; // by the runs before this one
  double seconds_ = 0;
  std::uintmax_t excludedFiles_ = 0; // by the runs so far
  std::uintmax_t excludedFolders_ = 0;
  std::size_t runFirst_ = 0; // the model's row of this run's first row
  morvane::files::FileRun::Progress last_;

  FileListModel *model_;
  ProblemFilter *filter_;
  QTableView *table_;
  QLabel *summary_;
  QLabel *status_;
  QLabel *progress_;
  QProgressBar *bar_;
  QLabel *saveFolderLabel_;
  QCheckBox *onlyProblems_;
  QCheckBox *lookForNew_;
  QLineEdit *exclusions_;
  QPushButton *update_;
  QPushButton *save_;
  QPushButton *export_;
  QPushButton *stop_;
  QPushButton *again_;
  QAction *copyLines_;
  QAction *copyLower_;
  QAction *copyUpper_;
  QAction *copyPath_;
  QAction *showInFolder_;

  std::unique_ptr<CsvExport> report_;
  std::shared_ptr<morvane::files::FileRun> run_;
  QFutureWatcher<void> runEnd_;
  QTimer poll_;
  QTimer resort_; // while rows move as their results come in
  std::shared_ptr<morvane::batch::FileWrites> files_;
  QFutureWatcher<std::vector<morvane::files::ListUpdate>> updateEnd_;
};

// A window for `source`, shown beside `beside` when there is one, and deleted
// once it is closed.
FileListWindow *OpenFileListWindow(Desktop &desktop, const FileListSource &source, QWidget *beside);

// "photos": what the window's title names, from the paths it holds.
QString FileListCaption(const FileListSource &source);
