// The dialog a long file digest shows: the file's name, how far it has come,
// how fast it goes and how long is left, and a Cancel button.
#pragma once

#include "desktop.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;

class ProgressDialog final : public QDialog, public ProgressView {
  Q_OBJECT
public:
  // Application-modal, so the window behind it repaints but takes no input.
  // Call show() to put it on screen.
  ProgressDialog(QWidget *owner, const QString &caption, const QString &fileName,
                 std::function<void()> cancel);

  void SetProgress(std::uint64_t done, std::uint64_t total) override;

  // The Cancel button, Esc and the close box all come here.
  void reject() override;

private:
  QLabel *details_;
  QProgressBar *bar_;
  std::function<void()> cancel_;
  // The speed is measured from the first report on.
  QElapsedTimer clock_;
  std::uint64_t firstDone_ = 0;
};

// "812 MiB/s, 12 s left": a speed in bytes per second and the time the bytes
// not yet done take at that speed. Empty while the speed is unknown (0).
QString ProgressDetails(std::uint64_t done, std::uint64_t total, double bytesPerSecond);
