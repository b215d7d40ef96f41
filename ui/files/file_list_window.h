// The file list window: many files at once, from folders, several files or
// checksum lists, digested through files::FileRun on one thread per core.
// Rows fill in as digests finish; the window polls the run a few times a
// second and learns of its end from a task that waits for it (background.h),
// so it never waits on a worker. It offers saving and copying the
// digests as md5sum lines and, for two files, says whether they are the same.
#pragma once

#include "file_list_source.h"

#include <QFutureWatcher>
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

namespace morvane::files {
class FileRun;
struct ListReport;
} // namespace morvane::files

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
                 std::shared_ptr<morvane::files::FileRun> run);
  static std::shared_ptr<morvane::files::FileRun> StartRun(const FileListSource &source,
                                                           unsigned jobs = 0);
  // Stops the run; its threads end in the background, once storage lets
  // their reads go.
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
  // Every row has its result (or was stopped).
  void finished();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void Begin();
  void EndRun();
  void CreateControls();
  void Poll();
  void ShowProgress(std::uint64_t done, std::uint64_t found, bool listed, std::uint64_t read);
  void Conclude();
  void Summarise(const std::vector<morvane::files::ListReport> &lists);
  void SummariseFiles();
  void SummarisePair();
  void SummariseLists(const std::vector<morvane::files::ListReport> &lists);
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

  std::shared_ptr<morvane::files::FileRun> run_;
  QFutureWatcher<void> runEnd_;
  QTimer poll_;
};

// A window for `source`, shown beside `beside` when there is one, and deleted
// once it is closed.
FileListWindow *OpenFileListWindow(Desktop &desktop, const FileListSource &source, QWidget *beside);

// "photos": what the window's title names, from the paths it holds.
QString FileListCaption(const FileListSource &source);
