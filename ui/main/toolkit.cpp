#include "toolkit.h"

#include "desktop.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <limits>

TLabel::TLabel(const QString &caption, QWidget *parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setText(caption);
}

void TLabel::mousePressEvent(QMouseEvent *event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent *event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) {
    emit clicked();
  }
}

namespace {

// A link for screen readers: its name is the address, and its press action
// opens it.
class LinkAccessible final : public QAccessibleWidget {
public:
  explicit LinkAccessible(TLink *link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const TLink *>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString &action) override {
    if (action == pressAction()) {
      static_cast<TLink *>(widget())->Activate();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }
};

QAccessibleInterface *ToolkitAccessible(const QString &className, QObject *object) {
  if (className == u"TLink") {
    return new LinkAccessible(static_cast<TLink *>(object));
  }
  if (className == u"TForm") {
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
  }
  return nullptr;
}

// Before the first control that needs it is asked for its interface.
void InstallAccessibleControls() {
  static const bool installed = [] {
    QAccessible::installFactory(&ToolkitAccessible);
    return true;
  }();
  (void)installed;
}

} // namespace

TLink::TLink(const QString &address, QWidget *parent) : TLabel(address, parent) {
  InstallAccessibleControls();
  // The window is painted in the button colour, so a label would write in
  // ButtonText, not WindowText.
  QPalette look = palette();
  look.setColor(QPalette::WindowText, Qt::blue);
  setPalette(look);
  setForegroundRole(QPalette::WindowText);
  setCursor(Qt::PointingHandCursor);
  // Tab only: a click opens it and leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

void TLink::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (!event->isAutoRepeat()) {
      Activate();
    }
    event->accept();
    return;
  default:
    TLabel::keyPressEvent(event);
  }
}

// The usual focus frame around the address, while Tab has put the focus here.
void TLink::paintEvent(QPaintEvent *event) {
  TLabel::paintEvent(event);
  if (!hasFocus()) {
    return;
  }
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.state |= QStyle::State_KeyboardFocusChange;
  option.backgroundColor = palette().color(backgroundRole());
  option.rect.setWidth(std::min(width(), fontMetrics().horizontalAdvance(text()) + 2));
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

TForm::TForm(QWidget *parent) : QWidget(parent) {
  InstallAccessibleControls();
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent) {
  // Qt cuts text at 32767 characters by default, which would silently
  // digest a different text than the one pasted.
  setMaxLength(std::numeric_limits<int>::max());
}

// Qt selects all on Tab alone; a click would then put the cursor where it
// landed, and leave nothing selected to copy.
void TEdit::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  if (selectAllOnFocus_ && reason != Qt::ActiveWindowFocusReason &&
      reason != Qt::PopupFocusReason) {
    selectAll();
    focusingClick_ = reason == Qt::MouseFocusReason;
  }
}

void TEdit::mousePressEvent(QMouseEvent *event) {
  if (focusingClick_ && event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  focusingClick_ = false;
  QLineEdit::mousePressEvent(event);
}

void TEdit::mouseMoveEvent(QMouseEvent *event) {
  if (focusingClick_) {
    event->accept(); // no drag-selection out of the click that selected all
    return;
  }
  QLineEdit::mouseMoveEvent(event);
}

void TEdit::mouseReleaseEvent(QMouseEvent *event) {
  focusingClick_ = false;
  QLineEdit::mouseReleaseEvent(event);
}

TButton::TButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {
  setAutoDefault(true);
}

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns,
                         QWidget *parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns) {
  for (int i = 0; i < items.size(); ++i) {
    auto *button = new QRadioButton(items.at(i), this);
    button->installEventFilter(this);
    group_->addButton(button, i);
  }
  connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) {
      emit selectionChanged();
    }
  });
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton *button = group_->button(index)) {
    button->setChecked(true);
  }
}

// The arrow keys select the neighbouring item, wrapping at the ends. Qt's own
// handling would move the focus after the selection has changed, undoing any
// focus change made in reaction to it.
bool TRadioGroup::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      MoveSelection(-1);
      return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
      MoveSelection(+1);
      return true;
    default:
      break;
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

void TRadioGroup::MoveSelection(int step) {
  const int count = static_cast<int>(group_->buttons().size());
  const int current = std::max(ItemIndex(), 0);
  QAbstractButton *next = group_->button((current + step + count) % count);
  next->setFocus(Qt::TabFocusReason);
  next->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent *event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

// Columns of equal width below the caption, rows sharing the height left.
void TRadioGroup::ArrangeButtons() {
  const int count = static_cast<int>(group_->buttons().size());
  if (count == 0) {
    return;
  }
  const int rows = (count + columns_ - 1) / columns_;
  const int top = fontMetrics().height();
  const int rowHeight = (height() - top - 4) / rows;
  const int columnWidth = (width() - 10) / columns_;
  for (int i = 0; i < count; ++i) {
    const int row = i % rows;
    const int column = i / rows;
    group_->button(i)->setGeometry(8 + column * columnWidth, top + row * rowHeight, columnWidth,
                                   rowHeight);
  }
}

TBevel::TBevel(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  const int y = height() - 2;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, y, width() - 1, y);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, y + 1, width() - 1, y + 1);
}

TOpenDialog::TOpenDialog(Desktop &desktop, QWidget *owner)
    : QObject(owner), desktop_(desktop), owner_(owner) {}

bool TOpenDialog::Execute() {
  const std::optional<QString> chosen = desktop_.OpenFile(owner_, {Filter, InitialDir, FileName});
  if (!chosen) {
    return false;
  }
  FileName = *chosen;
  return true;
}

TMark::TMark(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMark::SetSign(Sign sign) {
  sign_ = sign;
  update();
}

void TMark::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool check = sign_ == Sign::Check;
  painter.setPen(QPen(check ? QColor(0x1e, 0x84, 0x2e) : QColor(0xc4, 0x1e, 0x1e), 2.0,
                      Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  if (check) {
    painter.drawPolyline(QPolygonF{{box.left(), box.center().y()},
                                   {box.left() + box.width() * 0.38, box.bottom()},
                                   {box.right(), box.top()}});
  } else {
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.bottomLeft(), box.topRight());
  }
}
