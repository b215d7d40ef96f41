/*
 * Implements the program's dialogs and desktop hand-offs with Qt widgets and D-Bus. Message boxes,
 * question boxes and the file dialogs run modally through exec. A cancelled dialog gives nullopt
 * or an empty list. The question methods answer with the index of the chosen entry in `choices`.
 * Every file dialog is Qt's own, not the platform's. ShowProgress is the exception to modal
 * running: it hands back a dialog already shown, for its caller to own. ShowInFolder asks a file
 * manager to reveal the item over D-Bus, or else opens the containing folder.
 */
#include "desktop.h"

#include "progress_dialog.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace {

// A modal box whose only OK button answers both Enter and Esc.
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
  // Hides the patterns after each filter's name in the filter list.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(request.filter);
  // Without an initial folder, the dialog's own starting folder is kept.
  if (!request.initialDir.isEmpty()) {
    dialog.setDirectory(request.initialDir);
  }
  // A full path also moves the dialog to that path's folder.
  dialog.selectFile(request.fileName);
  // A rejected dialog, or one with nothing selected, gives no file. Otherwise only the first
  // selection is used.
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

// The dialog is shown without blocking, and the caller owns it. `cancel` goes to the dialog for it
// to call.
std::unique_ptr<ProgressView> QtDesktop::ShowProgress(QWidget *owner, const QString &caption,
                                                      const QString &fileName,
                                                      std::function<void()> cancel) {
  auto dialog = std::make_unique<ProgressDialog>(owner, caption, fileName, std::move(cancel));
  dialog->show();
  return dialog;
}

// Returns whether Qt could hand the address to a program.
bool QtDesktop::OpenUrl(const QUrl &url) {
  return QDesktopServices::openUrl(url);
}

std::optional<QString> QtDesktop::SaveFile(QWidget *owner, const SaveFileRequest &request) {
  QFileDialog dialog(owner, request.caption);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(request.filter);
  // Preselects the proposed name, and its folder when the path has one.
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
  // Only folders are listed, and the selection is a folder.
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

QStringList QtDesktop::OpenFiles(QWidget *owner, const OpenFilesRequest &request) {
  QFileDialog dialog(owner, request.caption);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Several existing files may be chosen at once. Cancelling gives an empty list.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(request.filter);
  if (!request.folder.isEmpty()) {
    dialog.setDirectory(request.folder);
  }
  // Fills the dialog's list of recently visited folders.
  dialog.setHistory(request.history);
  if (dialog.exec() != QDialog::Accepted) {
    return {};
  }
  return dialog.selectedFiles();
}

std::optional<int> QtDesktop::Ask(QWidget *owner, const QString &caption, const QString &text,
                                  const QStringList &choices) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  QList<QAbstractButton *> buttons;
  for (const QString &choice : choices) {
    // Each choice becomes an accepting button, in the order given, so a button's position in
    // `buttons` is its choice's index.
    buttons.append(box.addButton(choice, QMessageBox::AcceptRole));
  }
  // Esc and the close box answer nothing; no button stands for them.
  QPushButton *none = box.addButton(QMessageBox::Cancel);
  box.setEscapeButton(none);
  if (!buttons.isEmpty()) {
    // Enter picks the first choice.
    box.setDefaultButton(static_cast<QPushButton *>(buttons.constFirst()));
  }
  box.exec();
  // Cancel, or closing with no click, is not in `buttons`, so indexOf gives -1 and the answer is
  // nullopt.
  const qsizetype chosen = buttons.indexOf(box.clickedButton());
  return chosen < 0 ? std::nullopt : std::optional<int>(static_cast<int>(chosen));
}

// A question box has room for one check box only: this is one with as many
// as asked, laid out as a question box is.
std::optional<int> QtDesktop::AskWithToggles(QWidget *owner, const QString &caption,
                                             const QString &text, const QStringList &choices,
                                             QList<Toggle> &toggles) {
  QDialog dialog(owner);
  dialog.setWindowTitle(caption);
  auto *icon = new QLabel(&dialog);
  // Each part gets an object name ("icon", "text", "toggleN", "buttons") so it can be found by
  // name.
  icon->setObjectName(QStringLiteral("icon"));
  // The icon is sized as the style sizes a message box's icon.
  const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
  icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);
  auto *label = new QLabel(text, &dialog);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // As wide as a question box lets its text grow before it wraps.
  label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 72);
  auto *body = new QVBoxLayout;
  body->addWidget(label);
  QList<QCheckBox *> boxes;
  for (const Toggle &toggle : toggles) {
    auto *box = new QCheckBox(toggle.text, &dialog);
    // The N in "toggleN" is the toggle's index in `toggles`.
    box->setObjectName(QStringLiteral("toggle%1").arg(boxes.size()));
    box->setChecked(toggle.checked);
    body->addWidget(box);
    boxes.append(box);
  }
  auto *top = new QHBoxLayout;
  top->addWidget(icon);
  // The text column takes the spare width beside the icon.
  top->addLayout(body, 1);
  auto *buttons = new QDialogButtonBox(&dialog);
  buttons->setObjectName(QStringLiteral("buttons"));
  QList<QAbstractButton *> offered;
  for (const QString &choice : choices) {
    offered.append(buttons->addButton(choice, QDialogButtonBox::AcceptRole));
  }
  buttons->addButton(QDialogButtonBox::Cancel);
  if (!offered.isEmpty()) {
    // The first choice is the default button and has the focus, so Enter picks it.
    static_cast<QPushButton *>(offered.constFirst())->setDefault(true);
    offered.constFirst()->setFocus();
  }
  QAbstractButton *clicked = nullptr;
  // The clicked signal comes before accepted, so `clicked` names the chosen button by the time
  // exec returns.
  QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog,
                   [&clicked](QAbstractButton *button) { clicked = button; });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto *layout = new QVBoxLayout(&dialog);
  layout->addLayout(top);
  layout->addWidget(buttons);
  // Esc and the close box reject: no answer.
  const qsizetype chosen = dialog.exec() == QDialog::Accepted ? offered.indexOf(clicked) : -1;
  if (chosen < 0) {
    return std::nullopt;
  }
  // The check boxes were made in the same order as `toggles`. Their states are copied back only
  // when a choice was made, so cancelling leaves `toggles` as given.
  for (qsizetype i = 0; i < toggles.size(); ++i) {
    toggles[i].checked = boxes.at(i)->isChecked();
  }
  return static_cast<int>(chosen);
}

// Uses the freedesktop FileManager1 service when it runs or can be started. Otherwise it opens the
// folder holding the path.
bool QtDesktop::ShowInFolder(const QString &path) {
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() != nullptr) {
    // value() waits for the bus's reply to each query.
    const bool there = bus.interface()->isServiceRegistered(service).value();
    const bool startable = bus.interface()->activatableServiceNames().value().contains(service);
    if (there || startable) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                         service, QStringLiteral("ShowItems"));
      // ShowItems takes the items' URIs and a startup id, which is left empty here.
      call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
      // Not waited for: a file manager that starts slowly must not hold up the window.
      if (bus.send(call)) {
        return true;
      }
    }
  }
  // Falls back to opening the folder that holds the path. The result is OpenUrl's.
  return OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
