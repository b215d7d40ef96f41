/*
 * Builds the progress dialog and turns reports of bytes done into a bar position and a line of
 * speed and time left. SetProgress drives both; reject runs the caller's cancel callback once the
 * dialog is hidden.
 */
#include "progress_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

constexpr int kSteps = 1000; // finer than percent, so the bar moves smoothly
constexpr int kWidth = 320;
constexpr double kMiB = 1024.0 * 1024.0;
// Before this much time has passed the speed is mostly noise.
constexpr qint64 kMeasureAfterMs = 300;

// 125 gives "2 min 5 s"; 3725 gives "1 h 2 min", dropping the seconds.
QString Duration(std::uint64_t seconds) {
  if (seconds < 60) {
    return QStringLiteral("%1 s").arg(seconds);
  }
  if (seconds < 3600) {
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  }
  return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

QString ProgressDetails(std::uint64_t done, std::uint64_t total, double bytesPerSecond) {
  // Written as a negation so that a NaN speed, like zero or a negative one, also gives empty text.
  if (!(bytesPerSecond > 0)) {
    return {};
  }
  const double mibPerSecond = bytesPerSecond / kMiB;
  const QString speed = QString::number(mibPerSecond, 'f', mibPerSecond < 10 ? 1 : 0);
  // 100 MiB left at 50 MiB/s gives 2 s; once done reaches total, nothing is left and the unsigned
  // subtraction is not taken.
  const double left = done < total ? static_cast<double>(total - done) / bytesPerSecond : 0;
  return QStringLiteral("%1 MiB/s, %2 left")
      .arg(speed, Duration(static_cast<std::uint64_t>(std::ceil(left))));
}

ProgressDialog::ProgressDialog(QWidget *owner, const QString &caption, const QString &fileName,
                               std::function<void()> cancel)
    : QDialog(owner), details_(new QLabel(this)), bar_(new QProgressBar(this)),
      cancel_(std::move(cancel)) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);

  auto *name = new QLabel(this);
  name->setObjectName(QStringLiteral("name"));
  name->setTextFormat(Qt::PlainText);
  name->setText(fontMetrics().elidedText(fileName, Qt::ElideMiddle, kWidth));
  name->setToolTip(fileName);
  bar_->setObjectName(QStringLiteral("bar"));
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setAccessibleName(QStringLiteral("Progress"));
  details_->setObjectName(QStringLiteral("details"));
  details_->setText(QStringLiteral("Starting\u2026"));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &ProgressDialog::reject);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(bar_);
  layout->addWidget(details_);
  layout->addWidget(buttons);
  // The elided name is kWidth pixels wide, so the dialog is fixed at that plus the layout's side
  // margins.
  setFixedWidth(kWidth + layout->contentsMargins().left() + layout->contentsMargins().right());
}

void ProgressDialog::SetProgress(std::uint64_t done, std::uint64_t total) {
  if (total > 0) {
    // 250 of 1000 bytes gives 250 of kSteps; a total of 0 leaves the bar where it was.
    bar_->setValue(
        static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps));
  }
  // The first report only starts the clock and records its count, so bytes done before it do not
  // inflate the speed.
  if (!clock_.isValid()) {
    clock_.start();
    firstDone_ = done;
    return;
  }
  const qint64 elapsed = clock_.elapsed();
  // The done >= firstDone_ test keeps the unsigned difference from wrapping if a later report is
  // smaller.
  if (elapsed >= kMeasureAfterMs && done >= firstDone_) {
    const double speed =
        static_cast<double>(done - firstDone_) * 1000.0 / static_cast<double>(elapsed);
    details_->setText(ProgressDetails(done, total, speed));
  }
}

void ProgressDialog::reject() {
  // The base reject hides the dialog before cancel_ runs.
  QDialog::reject();
  cancel_();
}
