#include "desktop.h"

#include "progress_dialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

void ShowBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  // Paths and messages are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

} // namespace

std::optional<QString> QtDesktop::OpenFile(QWidget *owner, const OpenFileRequest &request) {
  QFileDialog dialog(owner);
  // Qt's own dialog behaves the same on every desktop, and lets a name that
  // does not exist through.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(request.filter);
  if (!request.initialDir.isEmpty()) {
    dialog.setDirectory(request.initialDir);
  }
  // A full path also moves the dialog to that path's folder.
  dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

void QtDesktop::ShowMessage(QWidget *owner, const QString &caption, const QString &text) {
  ShowBox(owner, QMessageBox::NoIcon, caption, text);
}

void QtDesktop::ShowError(QWidget *owner, const QString &caption, const QString &text) {
  ShowBox(owner, QMessageBox::Critical, caption, text);
}

std::unique_ptr<ProgressView> QtDesktop::ShowProgress(QWidget *owner, const QString &caption,
                                                      const QString &fileName,
                                                      std::function<void()> cancel) {
  auto dialog = std::make_unique<ProgressDialog>(owner, caption, fileName, std::move(cancel));
  dialog->show();
  return dialog;
}

bool QtDesktop::OpenUrl(const QUrl &url) {
  return QDesktopServices::openUrl(url);
}

std::optional<QString> QtDesktop::SaveFile(QWidget *owner, const SaveFileRequest &request) {
  QFileDialog dialog(owner, request.caption);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(request.filter);
  dialog.selectFile(request.path);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDesktop::ChooseFolder(QWidget *owner, const QString &caption,
                                               const QString &folder) {
  QFileDialog dialog(owner, caption, folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}
