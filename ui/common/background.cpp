#include "background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace {

// Tasks that may each be stuck on a different dead disk.
constexpr int kMaxTasks = 64;

} // namespace

QThreadPool *BackgroundPool() {
  static QPointer<QThreadPool> pool;
  if (pool.isNull()) {
    // A child of the application: its destructor waits for every task.
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(kMaxTasks);
  }
  return pool;
}
