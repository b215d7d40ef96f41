// The file list window's controls and their layout, its keys and its menu.
#include "file_list_window.h"

#include "file_list_model.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A verdict reads from its start: one too long for the column loses its end,
// never its middle.
class ResultDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // The table elides in the middle; this delegate, set for the result column alone, switches it
  // back to the right after the base class has filled the option.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
  }
};

// A top-level window, which screen readers are told is a frame, as desktop
// windows are; a plain QWidget would be a filler.
QAccessibleInterface *WindowAccessible(const QString &className, QObject *object) {
  // Qt asks the factory for each class name; nullptr leaves every other class to its default
  // interface.
  if (className == u"FileListWindow") {
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
  }
  return nullptr;
}

void InstallAccessibleWindow() {
  // The static's initialiser runs once per process, so a second window does not install the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&WindowAccessible);
    return true;
  }();
  (void)installed;
}

} // namespace

// Needs model_ and filter_ made beforehand: the table shows filter_, and signals of both are
// connected here.
void FileListWindow::CreateControls() {
  InstallAccessibleWindow();
  // Buttons are children of the window, which deletes them; the object names let them be found by
  // name.
  const auto button = [this](const QString &caption, const char *name, auto act) {
    auto *made = new QPushButton(caption, this);
    made->setObjectName(QString::fromLatin1(name));
    connect(made, &QPushButton::clicked, this, act);
    return made;
  };
  // The & marks the Alt key letter, and the trailing ellipsis that a dialog follows.
  QPushButton *addFiles = button(tr("Add &files\u2026"), "btnAddFiles", &FileListWindow::AddFiles);
  QPushButton *addFolder =
      button(tr("Add f&older\u2026"), "btnAddFolder", &FileListWindow::AddFolder);
  QPushButton *addLists =
      button(tr("&Verify a checksum list\u2026"), "btnAddLists", &FileListWindow::AddLists);
  // Read as each run starts: lists opened from now on are audited.
  lookForNew_ = new QCheckBox(tr("Also look for files &not in the list"), this);
  lookForNew_->setObjectName(QStringLiteral("lookForNew"));
  lookForNew_->setToolTip(
      tr("A checksum list's folder is walked as well: files the list does not name show as "
         "new, and a listed file found under another name as moved. Its list can then be "
         "brought up to date."));

  auto *exclusionsCaption = new QLabel(tr("E&xclude:"), this);
  exclusionsCaption->setObjectName(QStringLiteral("exclusionsCaption"));
  exclusions_ = new QLineEdit(this);
  exclusions_->setObjectName(QStringLiteral("exclusions"));
  exclusions_->setPlaceholderText(tr("patterns such as *.tmp .git/ cache/**"));
  exclusions_->setClearButtonEnabled(true);
  exclusions_->setToolTip(
      tr("What the walks of folders leave out, as morvane-md5sum --exclude takes it, patterns "
         "separated by blanks: *.tmp leaves out every .tmp file, .git/ every folder named .git, "
         "photos/raw/** all below photos/raw. A blank inside a pattern is written \\ "
         "followed by the blank. Files a checksum list names are checked all the same."));
  // The caption's Alt+X puts the focus in the field.
  exclusionsCaption->setBuddy(exclusions_);

  auto *folderCaption = new QLabel(tr("Names in saved and copied lists are relative to:"), this);
  saveFolderLabel_ = new QLabel(this);
  saveFolderLabel_->setObjectName(QStringLiteral("saveFolder"));
  // Plain text, so a folder name holding < or & is shown as it is.
  saveFolderLabel_->setTextFormat(Qt::PlainText);
  saveFolderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton *changeFolder =
      button(tr("Change\u2026"), "btnFolder", &FileListWindow::ChangeFolder);
  changeFolder->setAccessibleName(tr("Change the folder names are relative to"));

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setTextFormat(Qt::PlainText); // names come from lists and file systems
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = summary_->font();
  bold.setBold(true);
  summary_->setFont(bold);
  summary_->hide();

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("files"));
  table_->setAccessibleName(tr("Files"));
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false); // Tab leaves the table; the arrow keys move in it
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setTextElideMode(Qt::ElideMiddle); // a long name keeps its end
  // Overrides the table's middle eliding for verdicts only.
  table_->setItemDelegateForColumn(FileListModel::kResult, new ResultDelegate(table_));
  // Fixed heights and widths: nothing measures 100,000 rows.
  table_->verticalHeader()->hide();
  // Fixed mode with a default size gives every row the font's height plus 6 pixels, never measured
  // per row.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  QHeaderView *header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The name column takes whatever width the others leave.
  header->setSectionResizeMode(FileListModel::kName, QHeaderView::Stretch);
  const QFontMetrics digits(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Wide enough for the widest size text expected, in the window's font, plus 16 pixels.
  header->resizeSection(FileListModel::kSize,
                        fontMetrics().horizontalAdvance(QStringLiteral("0000.0 MiB")) + 16);
  // An MD5 digest is 32 hex digits, measured in the fixed font in which digests are shown.
  header->resizeSection(FileListModel::kDigest, digits.horizontalAdvance(QString(32, u'D')) + 16);
  // Room for the usual verdicts whole; a longer reason widens it (FitResults).
  int resultWidth = 0;
  // The texts go through tr, so the width follows the translation shown.
  for (const QString &text : {tr("not a regular file, outside"), tr("Permission denied, outside"),
                              tr("improperly formatted"), tr("missing, outside")}) {
    resultWidth = std::max(resultWidth, fontMetrics().horizontalAdvance(text));
  }
  header->resizeSection(FileListModel::kResult, resultWidth + 16);
  // Rows stay in the order they came until a header is clicked.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  filter_->setDynamicSortFilter(true);
  table_->setSortingEnabled(true);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("bar"));
  // The bar counts in kBarSteps steps rather than bytes or files.
  bar_->setRange(0, kBarSteps);
  bar_->setValue(0);
  bar_->setAccessibleName(tr("Progress"));
  bar_->setMaximumWidth(200);
  onlyProblems_ = new QCheckBox(tr("Only &problems"), this);
  onlyProblems_->setObjectName(QStringLiteral("onlyProblems"));
  // The check box drives the filter directly.
  connect(onlyProblems_, &QCheckBox::toggled, filter_, &ProblemFilter::SetOnlyProblems);
  again_ = button(tr("&Run again"), "btnAgain", &FileListWindow::RunAgain);
  update_ = button(tr("&Update the list\u2026"), "btnUpdate", &FileListWindow::UpdateLists);
  update_->setToolTip(tr("Brings the checksum list up to date with its folder, as "
                         "morvane-md5sum --update does, after saying what will change."));
  // Starts hidden, with no list to update yet.
  update_->hide();
  stop_ = button(tr("S&top"), "btnStop", &FileListWindow::Stop);
  export_ = button(tr("&Export report\u2026"), "btnReport", &FileListWindow::ExportReport);
  save_ = button(tr("&Save\u2026"), "btnSave", &FileListWindow::Save);
  // Through QWidget::close, so closeEvent runs as when the window is closed otherwise.
  QPushButton *closeButton = button(tr("Close"), "btnClose", &QWidget::close);

  auto *saveAction = new QAction(tr("Save"), this);
  saveAction->setShortcut(QKeySequence::Save);
  connect(saveAction, &QAction::triggered, this, &FileListWindow::Save);
  // Esc stops a run, and closes the window when nothing runs.
  auto *escAction = new QAction(tr("Stop or close"), this);
  escAction->setShortcut(Qt::Key_Escape);
  // run_ is non-null only while something runs, as IsRunning tells.
  connect(escAction, &QAction::triggered, this, [this] {
    if (run_) {
      Stop();
    } else {
      close();
    }
  });
  auto *closeAction = new QAction(tr("Close"), this);
  closeAction->setShortcut(QKeySequence::Close);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  // Added to the window, these keys work wherever the focus is inside it.
  addActions({saveAction, escAction, closeAction});

  // Row actions belong to the table and are added to it in order, which makes them its context
  // menu (ActionsContextMenu).
  const auto rowAction = [this](const QString &caption, const char *name, auto act) {
    auto *action = new QAction(caption, table_);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, act);
    table_->addAction(action);
    return action;
  };
  copyLines_ = rowAction(tr("&Copy as md5sum lines"), "copyLines", &FileListWindow::CopyLines);
  copyLines_->setShortcut(QKeySequence::Copy);
  // The copy key acts only with the focus in the table, so in the exclusions field it still copies
  // that field's text.
  copyLines_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Lambdas, since CopyDigest takes the case as an argument.
  copyLower_ = rowAction(tr("Copy &digest"), "copyDigest", [this] { CopyDigest(false); });
  copyUpper_ =
      rowAction(tr("Copy digest in &uppercase"), "copyDigestUpper", [this] { CopyDigest(true); });
  copyPath_ = rowAction(tr("Copy &path"), "copyPath", &FileListWindow::CopyPath);
  // A separator sets Show in folder apart from the copies.
  auto *separator = new QAction(table_);
  separator->setSeparator(true);
  table_->addAction(separator);
  showInFolder_ = rowAction(tr("Show in &folder"), "showInFolder", &FileListWindow::ShowInFolder);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // What the actions allow is worked out again whenever the selection changes.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FileListWindow::UpdateActions);
  connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FileListWindow::ShowCurrentRow);
  // Also when model data changes, as results coming in may change what the selected rows allow.
  connect(model_, &QAbstractItemModel::dataChanged, this, &FileListWindow::UpdateActions);

  auto *addRow = new QHBoxLayout;
  addRow->addWidget(addFiles);
  addRow->addWidget(addFolder);
  addRow->addWidget(addLists);
  addRow->addWidget(lookForNew_);
  addRow->addStretch(1);
  auto *exclusionsRow = new QHBoxLayout;
  exclusionsRow->addWidget(exclusionsCaption);
  exclusionsRow->addWidget(exclusions_, 1);
  auto *folderRow = new QHBoxLayout;
  folderRow->addWidget(folderCaption);
  folderRow->addWidget(saveFolderLabel_, 1);
  folderRow->addWidget(changeFolder);
  auto *progressRow = new QHBoxLayout;
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(bar_);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(onlyProblems_);
  bottom->addStretch(1);
  // The bottom row's buttons sit right of the stretch, in this order.
  for (QPushButton *at : {again_, stop_, update_, export_, save_, closeButton}) {
    bottom->addWidget(at);
  }
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(addRow);
  layout->addLayout(exclusionsRow);
  layout->addLayout(folderRow);
  layout->addWidget(summary_);
  // The table alone stretches, taking the height the other rows leave.
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  layout->addLayout(progressRow);
  layout->addLayout(bottom);
  // Once every action exists, so their first state is set before any signal comes.
  UpdateActions();
  // The focus starts in the table, so the row keys act at once.
  table_->setFocus(); // the keys that act on rows work at once
}
