// The file list window: many files at once, from folders, several files or
// checksum lists, digested through batch::FileRun on one thread per core.
// Rows fill in as digests finish; the window polls the run a few times a
// second, so it never waits on a worker. It offers saving and copying the
// digests as md5sum lines and, for two files, says whether they are the same.
#pragma once

#include "file_list_source.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Desktop;
class FileListModel;
class ProblemFilter;
class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace morvane::batch {
class FileRun;
struct ListReport;
} // namespace morvane::batch

class FileListWindow final : public QWidget {
  Q_OBJECT
public:
  // Starts at once on `jobs` threads (0: one per core). `desktop` shows the
  // dialogs and must outlive the window.
  FileListWindow(Desktop &desktop, FileListSource source, QWidget *parent = nullptr,
                 unsigned jobs = 0);
  // Shows `run`, begun by StartRun on the same source: digesting can start
  // before the window system is up, which takes as long as a small folder.
  FileListWindow(Desktop &desktop, FileListSource source,
                 std::unique_ptr<morvane::batch::FileRun> run);
  static std::unique_ptr<morvane::batch::FileRun> StartRun(const FileListSource &source,
                                                           unsigned jobs = 0);
  // Stops the run and waits for its threads.
  ~FileListWindow() override;
  FileListWindow(const FileListWindow &) = delete;
  FileListWindow &operator=(const FileListWindow &) = delete;

  bool IsRunning() const { return run_ != nullptr; }
  FileListModel *Model() const { return model_; }
  // The folder names are written relative to when saved or copied.
  const QString &SaveFolder() const { return saveFolder_; }

  // The buttons', keys' and menu's actions.
  void Stop();
  void Save();
  void CopyLines();
  void CopyDigest(bool upper);
  void ChangeFolder();

signals:
  // Every row has its result (or was stopped); the threads are gone.
  void finished();
  // From the run's own thread, queued to Poll: the end is shown at once.
  void runFinished(QPrivateSignal);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void Begin();
  void CreateControls();
  void Poll();
  void ShowProgress(std::uint64_t done, std::uint64_t found, bool listed, std::uint64_t read);
  void Conclude();
  void Summarise(const std::vector<morvane::batch::ListReport> &lists);
  void SummariseFiles();
  void SummarisePair();
  void SummariseLists(const std::vector<morvane::batch::ListReport> &lists);
  void ShowSummary(const QString &text, std::optional<bool> good);
  QList<int> SelectedRows() const;
  void UpdateActions();

  Desktop &desktop_;
  const FileListSource source_;
  const std::string folder_; // the one the rows came from: names are shown below it
  QString saveFolder_;
  bool stopped_ = false;

  FileListModel *model_;
  ProblemFilter *filter_;
  QTableView *table_;
  QLabel *summary_;
  QLabel *progress_;
  QProgressBar *bar_;
  QLabel *saveFolderLabel_;
  QCheckBox *onlyProblems_;
  QPushButton *save_;
  QPushButton *stop_;
  QAction *copyLines_;
  QAction *copyLower_;
  QAction *copyUpper_;

  std::unique_ptr<morvane::batch::FileRun> run_;
  QTimer poll_;
};

// A window for `source`, shown beside `beside` when there is one, and deleted
// once it is closed.
FileListWindow *OpenFileListWindow(Desktop &desktop, const FileListSource &source, QWidget *beside);

// "photos": what the window's title names, from the paths it holds.
QString FileListCaption(const FileListSource &source);
