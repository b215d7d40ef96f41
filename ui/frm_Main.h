// The main window: digests the typed text, or a file chosen or typed by path,
// and shows the MD5 digest as 32 uppercase hexadecimal digits.
#pragma once

#include "toolkit.h"

#include <QWidget>

class Desktop;

class TfrmMain : public QWidget {
  Q_OBJECT
public:
  // `desktop` shows the file dialog and message boxes and must outlive the
  // window.
  explicit TfrmMain(Desktop &desktop, QWidget *parent = nullptr);

  TLabel *Label2;
  TLabel *Label3;
  TLabel *Label4;
  TRadioGroup *rg;
  TEdit *E1;
  TEdit *E2;
  TLabel *L1;
  TLabel *Label5;
  TButton *btnFile;
  TButton *btnGen;
  TButton *Button3;
  TOpenDialog *OpenDialog1;
  TBevel *Bevel1;

  void Label4Click();
  void rgClick();
  void btnFileClick();
  void Button3Click();
  void btnGenClick();
  void FormShow();
  void FormCreate();

protected:
  void showEvent(QShowEvent *event) override;

private:
  // Together with CreateControls, the form definition.
  void ApplyWindowSettings();
  void CreateControls();
  void BindHandlers();
  // Runs a handler the way an event runs it: whatever it throws ends up in
  // the error box instead of unwinding through Qt.
  void Run(void (TfrmMain::*handler)());
  void ShowMessage(const QString &text);
  void CentreOnScreen();

  Desktop &desktop_;
};
