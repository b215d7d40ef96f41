// The controls the window is written against: thin layers over Qt's widgets
// that behave the way the form expects of a label, an edit box, a button, a
// radio group, a bevel and a file-open dialog.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class Desktop;
class QButtonGroup;

// A caption that may also be clicked.
class TLabel : public QLabel {
  Q_OBJECT
public:
  TLabel(const QString &caption, QWidget *parent);

signals:
  // A left press and release, both on the label.
  void clicked();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  bool pressed_ = false;
};

// A caption that is a link: blue, not underlined, with a hand cursor. Tab
// reaches it, Enter or Space opens it like a click, and screen readers are
// told it is a link named by its address.
class TLink : public TLabel {
  Q_OBJECT
public:
  TLink(const QString &address, QWidget *parent);

  // A click, as Enter, Space and a screen reader's press give it.
  void Activate() { emit clicked(); }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

// A top-level window, which screen readers are told is a frame, as desktop
// windows are; a plain QWidget would be a filler.
class TForm : public QWidget {
  Q_OBJECT
public:
  explicit TForm(QWidget *parent);
};

// A one-line edit box with no length limit.
class TEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEdit(QWidget *parent);

  // Whether the box selects its whole text when it gains the focus, by a
  // click as well as by Tab, so that a copy right after takes all of it.
  void SetSelectAllOnFocus(bool on) { selectAllOnFocus_ = on; }

protected:
  void focusInEvent(QFocusEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  bool selectAllOnFocus_ = false;
  bool focusingClick_ = false; // the click that gave the focus keeps the selection
};

// A push button that Enter presses while it has the focus; no button is ever
// the window's default.
class TButton : public QPushButton {
  Q_OBJECT
public:
  TButton(const QString &caption, QWidget *parent);
};

// A captioned frame of radio buttons laid out in columns, one of which is
// selected. It is one stop in the tab order; the arrow keys move the
// selection.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent);

  int ItemIndex() const;
  // Emits selectionChanged() when it selects a different item.
  void SetItemIndex(int index);

signals:
  // Only on a real change of the selected item, never on reselecting it.
  void selectionChanged();

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ArrangeButtons();
  void MoveSelection(int step);

  QButtonGroup *group_;
  int columns_;
};

// An etched line along the bottom edge. It only paints: clicks go through to
// whatever lies under it.
class TBevel : public QWidget {
  Q_OBJECT
public:
  explicit TBevel(QWidget *parent);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// The settings of a file-open dialog, kept between uses, and the means to
// show it through the desktop.
class TOpenDialog : public QObject {
  Q_OBJECT
public:
  TOpenDialog(Desktop &desktop, QWidget *owner);

  // Shows the dialog. On confirmation FileName becomes the chosen path and
  // the result is true; on cancel nothing changes.
  bool Execute();

  QString Filter; // in Qt's form, e.g. "All File (*)"
  QString InitialDir;
  QString FileName;

private:
  Desktop &desktop_;
  QWidget *owner_;
};

// A small drawn check or cross, the sign that goes with a colour for those
// who cannot tell the colours apart. It only paints.
class TMark : public QWidget {
  Q_OBJECT
public:
  enum class Sign { Check, Cross };
  explicit TMark(QWidget *parent);

  Sign GetSign() const { return sign_; }
  void SetSign(Sign sign);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Sign sign_ = Sign::Check;
};
