// Stands in for the desktop: records what the window asks for and answers
// the file dialog as scripted, without showing anything.
#pragma once

#include "desktop.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FakeDesktop final : public Desktop {
public:
  struct Box {
    QString caption;
    QString text;
    bool error;
  };

  // A progress dialog the window asked for: what it was told, whether it is
  // still open, and the user's Cancel.
  struct Progress {
    QString caption;
    QString fileName;
    std::function<void()> cancel;
    QList<std::pair<std::uint64_t, std::uint64_t>> reports;
    bool open = true;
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
  std::unique_ptr<ProgressView> ShowProgress(QWidget * /*owner*/, const QString &caption,
                                             const QString &fileName,
                                             std::function<void()> cancel) override {
    auto shown = std::make_shared<Progress>();
    shown->caption = caption;
    shown->fileName = fileName;
    shown->cancel = std::move(cancel);
    progress.append(shown);
    return std::make_unique<View>(shown);
  }
  bool OpenUrl(const QUrl &url) override {
    urls.append(url);
    return browserStarts;
  }

  std::optional<QString> SaveFile(QWidget * /*owner*/, const SaveFileRequest &request) override {
    saveRequests.append(request);
    return saveChoice;
  }
  std::optional<QString> ChooseFolder(QWidget * /*owner*/, const QString & /*caption*/,
                                      const QString &folder) override {
    folderRequests.append(folder);
    return folderChoice;
  }
  QStringList OpenFiles(QWidget * /*owner*/, const OpenFilesRequest &request) override {
    filesRequests.append(request);
    return filesChoice;
  }
  std::optional<int> Ask(QWidget * /*owner*/, const QString & /*caption*/, const QString &text,
                         const QStringList &choices) override {
    questions.append({text, choices});
    return answers.isEmpty() ? std::nullopt : answers.takeFirst();
  }
  // Answers as Ask does, leaving the check boxes as `ticks` says next (none
  // left: as offered).
  std::optional<int> AskWithToggles(QWidget * /*owner*/, const QString & /*caption*/,
                                    const QString &text, const QStringList &choices,
                                    QList<Toggle> &toggles) override {
    questions.append({text, choices});
    offeredToggles.append(toggles);
    const std::optional<int> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
    if (answer && !ticks.isEmpty()) {
      const QList<bool> ticked = ticks.takeFirst();
      for (qsizetype i = 0; i < toggles.size() && i < ticked.size(); ++i) {
        toggles[i].checked = ticked.at(i);
      }
    }
    return answer;
  }
  bool ShowInFolder(const QString &path) override {
    shownInFolder.append(path);
    return true;
  }

  // The file dialog's answer: a path, or nothing for a cancel.
  std::optional<QString> choice;
  // Whether a web browser can be started for OpenUrl.
  bool browserStarts = true;

  QList<OpenFileRequest> requests;
  QList<Box> boxes;
  QList<std::shared_ptr<Progress>> progress;
  QList<QUrl> urls;

  // The file list window's dialogs: their answers, and what they were asked.
  std::optional<QString> saveChoice;
  std::optional<QString> folderChoice;
  QList<SaveFileRequest> saveRequests;
  QList<QString> folderRequests;
  QStringList filesChoice; // empty: a cancel
  QList<OpenFilesRequest> filesRequests;
  // Questions asked, and the answers given in turn (none left: Esc).
  struct Question {
    QString text;
    QStringList choices;
  };
  QList<Question> questions;
  QList<std::optional<int>> answers;
  // The check boxes of AskWithToggles, as offered and as left.
  QList<QList<Toggle>> offeredToggles;
  QList<QList<bool>> ticks;
  QStringList shownInFolder;

private:
  class View final : public ProgressView {
  public:
    explicit View(std::shared_ptr<Progress> shown) : shown_(std::move(shown)) {}
    View(const View &) = delete;
    View &operator=(const View &) = delete;
    ~View() override { shown_->open = false; }
    void SetProgress(std::uint64_t done, std::uint64_t total) override {
      shown_->reports.append({done, total});
    }

  private:
    std::shared_ptr<Progress> shown_;
  };
};
