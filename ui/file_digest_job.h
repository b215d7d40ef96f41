// One file digested on a thread of its own, so that the window keeps drawing
// and can offer to stop it.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

class FileDigestJob : public QObject {
  Q_OBJECT
public:
  // `path` in the file system's encoding.
  explicit FileDigestJob(std::string path);
  FileDigestJob(const FileDigestJob &) = delete;
  FileDigestJob &operator=(const FileDigestJob &) = delete;
  // Stops the work and waits for it, which the engine keeps to one slice of
  // the file; the file is closed and unmapped when this returns.
  ~FileDigestJob() override;

  // Starts the work; connect to the signals first.
  void Start();

  // Valid once ended() has been received: the digest as 32 uppercase
  // hexadecimal digits, or else the reason it failed.
  const std::optional<QString> &Digest() const { return digest_; }
  const QString &Error() const { return error_; }

signals:
  // Emitted on the worker thread, so a receiver in another thread gets them
  // queued. At most about ten a second.
  void progressed(quint64 done, quint64 total);
  // The digest is done or has failed; not emitted when the job was stopped.
  void ended();

private:
  void Work();

  const std::string path_;
  std::atomic<bool> stop_{false};
  std::optional<QString> digest_;
  QString error_;
  std::thread thread_;
};
