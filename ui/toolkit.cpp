/*
 * Small Qt widget classes built on the stock Qt widgets, each adding one behaviour: a plain-text
 * label that emits clicked, a line edit without Qt's length cap, an auto-default button, a titled
 * radio group, an etched rule, an open-file dialog and a tick or cross mark. The radio group owns
 * a QButtonGroup whose ids are item positions, places its buttons itself on every resize and takes
 * over the arrow keys through an event filter on each button. The open dialog passes Filter,
 * InitialDir and FileName to Desktop::OpenFile and writes back only a chosen file.
 */
#include "toolkit.h"

#include "desktop.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>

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
  // A click needs the press to have started on this label with the left button and the release to
  // land inside it, so dragging off the label before releasing cancels it.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) {
    emit clicked();
  }
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent) {
  // Qt cuts text at 32767 characters by default, which would silently
  // digest a different text than the one pasted.
  setMaxLength(std::numeric_limits<int>::max());
}

TButton::TButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {
  setAutoDefault(true);
}

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns,
                         QWidget *parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns) {
  for (int i = 0; i < items.size(); ++i) {
    auto *button = new QRadioButton(items.at(i), this);
    // The filter sees key presses before each QRadioButton handles them, so eventFilter can
    // replace the arrow-key behaviour.
    button->installEventFilter(this);
    // The id is the item's position, so ItemIndex and SetItemIndex work in list positions, and
    // checkedId gives -1 while nothing is checked.
    group_->addButton(button, i);
  }
  // idToggled fires for both the button turned off and the one turned on; keeping only the checked
  // one emits selectionChanged once per change.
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
  // With nothing checked, counting starts at item 0; with 4 items and step -1 that gives (0 - 1 +
  // 4) % 4 = 3, the last item.
  const int current = std::max(ItemIndex(), 0);
  QAbstractButton *next = group_->button((current + step + count) % count);
  // Focus moves before the check, so a slot on selectionChanged that moves focus elsewhere is not
  // overridden.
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
  // Items fill column by column: 5 items in 2 columns make 3 rows, and item 3 lands at row 0,
  // column 1.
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
  // The last two pixel rows get a dark line over a light one, drawn as an etched groove.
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
  // On cancel FileName keeps its previous value.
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
  // The inset keeps the 2-pixel pen inside the widget's edges.
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  if (check) {
    // The tick runs from the middle of the left edge down to the bottom at 38% of the width, then
    // up to the top right corner.
    painter.drawPolyline(QPolygonF{{box.left(), box.center().y()},
                                   {box.left() + box.width() * 0.38, box.bottom()},
                                   {box.right(), box.top()}});
  } else {
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.bottomLeft(), box.topRight());
  }
}
