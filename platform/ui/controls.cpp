// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/controls.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "platform/ui/application.h"

namespace qm::ui {

namespace {
QString Text(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
}  // namespace

TForm::TForm(int clientWidth, int clientHeight, const std::string& caption) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(clientWidth, clientHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  QFont font;
  // The classic face first; where it is missing, faces of similar width.
  font.setFamilies({"MS Sans Serif", "Nimbus Sans", "Liberation Sans", "DejaVu Sans"});
  font.setPixelSize(11);  // 8 point at 96 pixels per inch
  setFont(font);
  SetCaption(caption);
}

TForm::~TForm() {
  if (TApplication* app = TApplication::InstanceOrNull(); app && app->TitleShownInWindow() == this)
    app->SetTitleShownInWindow(nullptr);
}

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (!showsApplicationTitle_) setWindowTitle(Text(caption_));
}

void TForm::ShowTitle(const std::string& title) {
  showsApplicationTitle_ = true;
  setWindowTitle(Text(title));
}

void TForm::ShowCaption() {
  showsApplicationTitle_ = false;
  setWindowTitle(Text(caption_));
}

void TForm::ShowCentered() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

void TForm::closeEvent(QCloseEvent* event) {
  if (OnCloseQuery && !OnCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  if (OnClose) OnClose();
}

TLabel::TLabel(QWidget* parent, int left, int top, int width, int height, const std::string& caption)
    : QLabel(Text(caption), parent) {
  setGeometry(left, top, width, height);
  // The places were measured with the classic face; a wider stand-in face
  // gets a pixel smaller until the caption fits whole.
  QFont f = font();
  while (QFontMetrics(f).horizontalAdvance(text()) > width && f.pixelSize() > 8) f.setPixelSize(f.pixelSize() - 1);
  setFont(f);
}

TProgressBar::TProgressBar(QWidget* parent, int left, int top, int width, int height) : QProgressBar(parent) {
  setGeometry(left, top, width, height);
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetPosition(int value) {
  setValue(std::clamp(value, minimum(), maximum()));
  // The bar of the window that stands for the program in the task bar also
  // moves the task-bar entry's progress.
  TApplication* app = TApplication::InstanceOrNull();
  if (app && app->TitleShownInWindow() && app->TitleShownInWindow() == window() && maximum() > minimum())
    app->SetTaskbarProgress((this->value() - minimum()) * 100 / (maximum() - minimum()));
}

TButton::TButton(QWidget* parent, int left, int top, int width, int height, const std::string& caption)
    : QPushButton(Text(caption), parent) {
  setGeometry(left, top, width, height);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
}

TTimer::TTimer(QObject* parent, int intervalMs) : QObject(parent) {
  timer_.setInterval(intervalMs);
  // A coarse timer may fire up to 5 % early: the updater's wait exists to
  // let the program that started it exit, so it must be the whole interval.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer();
  });
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled) timer_.start();
  else timer_.stop();
}

TShadowLabel::TShadowLabel(QWidget* parent, int left, int top, int width, int height, const std::string& caption,
                           TShadowPos shadowPos)
    : QWidget(parent), caption_(Text(caption)), shadowPos_(shadowPos) {
  setGeometry(left, top, width, height);
}

void TShadowLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int dx = (shadowPos_ == TShadowPos::spRightTop || shadowPos_ == TShadowPos::spRightBottom) ? 1 : -1;
  int dy = (shadowPos_ == TShadowPos::spLeftBottom || shadowPos_ == TShadowPos::spRightBottom) ? 1 : -1;
  QRect r = rect().adjusted(1, 1, -1, -1);
  p.setPen(palette().color(QPalette::Shadow));
  p.drawText(r.translated(dx, dy), Qt::AlignLeft | Qt::AlignVCenter, caption_);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

}  // namespace qm::ui
