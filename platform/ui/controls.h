// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few window pieces the programs use, placed in client pixels like the
// classic forms they come from: a fixed-size form, a label, a progress bar,
// a push button ('&' marks its accelerator), a one-shot-capable timer and a
// label drawn with a shadow.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace qm::ui {

// A non-resizable window with a client area of the given size, minimize but
// no maximize button, centered on the desktop when shown. OnCloseQuery may
// refuse a close from the close box.
class TForm : public QWidget {
  Q_OBJECT
 public:
  TForm(int clientWidth, int clientHeight, const std::string& caption);
  ~TForm() override;
  // The form's own title, shown whenever the window title does not follow
  // the application title (see TApplication::SetTitleShownInWindow).
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  std::function<bool()> OnCloseQuery;  // false keeps the window open
  std::function<void()> OnClose;       // the window was closed
  void ShowCentered();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class TApplication;
  // The window title shows `title` instead of the caption until ShowCaption.
  void ShowTitle(const std::string& title);
  void ShowCaption();

  std::string caption_;
  bool showsApplicationTitle_ = false;
};

class TLabel : public QLabel {
  Q_OBJECT
 public:
  TLabel(QWidget* parent, int left, int top, int width, int height, const std::string& caption);
};

class TProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  TProgressBar(QWidget* parent, int left, int top, int width, int height);
  // Values outside the range are clamped to it. While its window shows the
  // application title, the task-bar entry shows the same progress.
  void SetPosition(int value);
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  TButton(QWidget* parent, int left, int top, int width, int height, const std::string& caption);
  std::function<void()> OnClick;
};

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent, int intervalMs = 1000);
  void SetEnabled(bool enabled);
  bool Enabled() const { return timer_.isActive(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }
  std::function<void()> OnTimer;

 private:
  QTimer timer_;
};

enum class TShadowPos { spLeftTop, spRightTop, spLeftBottom, spRightBottom };

class TShadowLabel : public QWidget {
  Q_OBJECT
 public:
  TShadowLabel(QWidget* parent, int left, int top, int width, int height, const std::string& caption,
               TShadowPos shadowPos = TShadowPos::spRightBottom);
  QString Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  TShadowPos shadowPos_;
};

}  // namespace qm::ui
