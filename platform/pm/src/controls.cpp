// The built-in control classes: static texts and rectangles, buttons, entry fields, spin
// buttons and sliders. A change the user makes and a change the program makes raise the same
// notification to the owner, once, and only when the value really changes; Qt's own signals
// are blocked during the program's changes so that nothing is reported twice.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cstring>

#include "core.h"
#include "factory.h"

namespace pm::detail {

namespace {

// Takes at most the bytes of one LONG; a shorter value leaves the rest zero instead of reading
// past its end. The layout is 0x00RRGGBB, so 0x00FF8000 gives red 255, green 128, blue 0.
QColor colourOf(const std::vector<BYTE>& v) {
  LONG rgb = 0;
  std::memcpy(&rgb, v.data(), std::min(v.size(), sizeof rgb));
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Starts from the palette the widget has, so a colour without a parameter stays as it was. One
// parameter sets several roles because Qt widgets read different ones: labels WindowText, entry
// fields Text and Base, push buttons ButtonText.
void applyColours(const Window& w, QWidget* qw) {
  QPalette pal = qw->palette();
  if (auto it = w.presParams.find(PP_FOREGROUNDCOLOR); it != w.presParams.end()) {
    pal.setColor(QPalette::WindowText, colourOf(it->second));
    pal.setColor(QPalette::Text, colourOf(it->second));
    pal.setColor(QPalette::ButtonText, colourOf(it->second));
  }
  if (auto it = w.presParams.find(PP_BACKGROUNDCOLOR); it != w.presParams.end()) {
    pal.setColor(QPalette::Window, colourOf(it->second));
    pal.setColor(QPalette::Base, colourOf(it->second));
  }
  qw->setPalette(pal);
  qw->update();
}

// Centre wins over right and vertical centre over bottom when both bits are set; with none of them
// the text goes to the top left. DT_RIGHT with DT_VCENTER gives AlignRight | AlignVCenter.
Qt::Alignment textAlignment(ULONG style) {
  Qt::Alignment a = Qt::AlignLeft;
  if (style & DT_CENTER) a = Qt::AlignHCenter;
  else if (style & DT_RIGHT) a = Qt::AlignRight;
  if (style & DT_VCENTER) a |= Qt::AlignVCenter;
  else if (style & DT_BOTTOM) a |= Qt::AlignBottom;
  else a |= Qt::AlignTop;
  return a;
}

// ---- static controls ------------------------------------------------------------------------

// A surface takes the size of its control at once, shown or not, so that drawing into a page
// that is not on top is kept; it holds the device pixels of that size on the control's screen.
void resizeSurface(Surface& s, QSize size, FIXED ratio) {
  const QSize pels(DevicePels(size.width(), ratio), DevicePels(size.height(), ratio));
  std::lock_guard lock(s.m);
  if (s.image.size() == pels && s.ratio == ratio) return;
  // What was drawn stays at the bottom left, where its coordinates count from.
  QImage next(pels, QImage::Format_RGB32);
  next.fill(s.fill);
  QPainter p(&next);
  s.image.setDevicePixelRatio(1);
  p.drawImage(0, next.height() - s.image.height(), s.image);
  p.end();
  // Shown at the control's size: one pixel of the image on each device pixel.
  next.setDevicePixelRatio(static_cast<qreal>(ratio) / kFixedOne);
  s.image = std::move(next);
  s.ratio = ratio;
}

// A rectangle filled with, or framed in, the foreground colour. A filled one shows its drawing
// surface. It is opaque, so that drawing into it never makes the dialog behind it repaint.
class RectWidget final : public QWidget {
 public:
  RectWidget(QWidget* parent, std::shared_ptr<Surface> surface)
      : QWidget(parent), surface_(std::move(surface)) {
    // With a surface, paintEvent() covers the widget from the image, so Qt need not paint what
    // lies behind first. Without one just an outline is drawn, and the background must still come
    // from the parent. The member is tested because the parameter has been moved from.
    setAttribute(Qt::WA_OpaquePaintEvent, surface_ != nullptr);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (surface_) {
      std::lock_guard lock(surface_->m);
      const QImage& image = surface_->image;
      // At a fractional ratio the image may be a device pixel short of the control: stretched.
      if (image.deviceIndependentSize() == QSizeF(size()))
        p.drawImage(0, 0, image);
      else
        p.drawImage(QRectF(rect()), image);
      return;
    }
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void resizeEvent(QResizeEvent*) override {
    if (surface_) resizeSurface(*surface_, size(), pixelRatioOf(this));
  }
  // Moved to a screen of another ratio: the surface takes its device pixels; its drawer finds the
  // new ratio with WinQueryDevicePixelRatio and draws again.
  bool event(QEvent* e) override {
    bool ratioChanged = e->type() == QEvent::ScreenChangeInternal;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    ratioChanged = ratioChanged || e->type() == QEvent::DevicePixelRatioChange;
#endif
    if (surface_ && ratioChanged) {
      resizeSurface(*surface_, size(), pixelRatioOf(this));
      update();
    }
    return QWidget::event(e);
  }

 private:
  std::shared_ptr<Surface> surface_;
};

// A group box: an etched frame whose top line runs through the middle of its title.
class GroupWidget final : public QWidget {
 public:
  explicit GroupWidget(QWidget* parent) : QWidget(parent) {}
  void setTitle(const QString& t) {
    title_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // Half the line height puts the top line in the middle of the title: with a height of 16 it
    // runs at row 8 of a band that covers rows 0 to 15.
    const int top = fm.height() / 2;
    // The two pixels taken off leave room for the pen and for the light copy shifted by one. At a
    // width of 100 the dark frame spans columns 0 to 98 and the light one 1 to 99.
    const QRect frame = rect().adjusted(0, top, -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    if (title_.isEmpty()) return;
    // The title gets 3 pixels of space on either side, but the band stays 12 pixels narrower than
    // the box. In a box of 100 pixels a title of 120 gets a band of 88; below 12 pixels the width
    // is 0, not negative.
    const int width = std::min(fm.horizontalAdvance(title_) + 6, std::max(0, this->width() - 12));
    const QRect band(5, 0, width, fm.height());
    // Wipes the frame lines behind the title, so this has to come after both rectangles and before
    // the text.
    p.fillRect(band, palette().color(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(band.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
  }

 private:
  QString title_;
};

class StaticWindow final : public Window {
 public:
  StaticWindow() : Window(WC_STATIC) {}
  ULONG kind() const { return style & SS_KINDMASK; }

  void createWidget(QWidget* parentWidget) override {
    QWidget* w = nullptr;
    switch (kind()) {
      case SS_GROUPBOX: {
        auto* g = qtChild<GroupWidget>(parentWidget);
        group_ = g;
        w = g;
        break;
      }
      case SS_FGNDRECT:
      case SS_BKGNDRECT:
        surface = std::make_shared<Surface>();
        surface->hwnd = hwnd;
        surface->fill = QColor(kind() == SS_FGNDRECT ? Qt::black : Qt::white).rgb();
        w = qtChild<RectWidget>(parentWidget, surface);
        break;
      case SS_FGNDFRAME:
        w = qtChild<RectWidget>(parentWidget, nullptr);
        break;
      default: {
        auto* l = qtChild<QLabel>(parentWidget);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(textAlignment(style));
        l->setWordWrap(style & DT_WORDBREAK);
        label_ = l;
        w = l;
      }
    }
    // Clicks on a static control belong to the dialog behind it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    adoptWidget(w, parentWidget);
  }
  void applyText() override {
    if (label_) label_->setText(style & DT_MNEMONIC ? mnemonicText(text) : toQString(text));
    if (group_) group_->setTitle(toQString(text));
  }
  void applyGeometry() override {
    Window::applyGeometry();
    if (surface) resizeSurface(*surface, QSize(rect.cx, rect.cy), pixelRatioOf(widget()));
  }
  void applyPresParam(ULONG param) override {
    if (widget()) applyColours(*this, widget());
    // The foreground colour fills a rectangle, over whatever was drawn into it.
    if (surface && param == PP_FOREGROUNDCOLOR && kind() == SS_FGNDRECT) {
      {
        std::lock_guard lock(surface->m);
        surface->fill = colourOf(presParams[param]).rgb();
        surface->image.fill(surface->fill);
      }
      surface->changed();
    }
  }
  void describe(JsonFields& out) const override {
    static constexpr const char* kinds[] = {"", "text", "groupbox", "filledrect", "framerect", "rect"};
    const ULONG k = kind();
    out.add("kind", k < std::size(kinds) ? kinds[k] : "other");
  }

 private:
  QPointer<QLabel> label_;
  QPointer<GroupWidget> group_;
};

// ---- buttons --------------------------------------------------------------------------------

class CheckBox final : public QCheckBox {
 public:
  CheckBox(QWidget* parent, bool automatic) : QCheckBox(parent), automatic_(automatic) {}

 protected:
  // A plain check box leaves its state to its owner.
  void nextCheckState() override {
    // Qt calls this on a click before it emits clicked(). Doing nothing keeps the check mark as it
    // was, yet BN_CLICKED still reaches the owner, which can then set the state with BM_SETCHECK.
    if (automatic_) QCheckBox::nextCheckState();
  }
  // The whole rectangle the template gives it takes clicks, not only the box and its label.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  bool automatic_;
};

class ButtonWindow final : public Window {
 public:
  ButtonWindow() : Window(WC_BUTTON) {}
  ULONG kind() const { return style & BS_KINDMASK; }
  bool isCheckBox() const { return kind() == BS_CHECKBOX || kind() == BS_AUTOCHECKBOX; }

  void createWidget(QWidget* parentWidget) override {
    if (isCheckBox()) {
      auto* c = qtChild<CheckBox>(parentWidget, kind() == BS_AUTOCHECKBOX);
      check_ = c;
      QObject::connect(c, &QAbstractButton::clicked, context(), [this] {
        QtCallbackScope scope;
        notifyOwner(BN_CLICKED);
      });
      adoptWidget(c, parentWidget);
    } else {
      QAbstractButton* b = nullptr;
      if (style & BS_NOBORDER) {
        // Without a border, but raised under the mouse and sunk while pressed, as a toolbar's
        // buttons are: a bare glyph alone does not read as a button.
        auto* t = qtChild<QToolButton>(parentWidget);
        t->setAutoRaise(true);
        t->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b = t;
      } else {
        auto* p = qtChild<QPushButton>(parentWidget);
        p->setAutoDefault(false);
        p->setDefault(style & BS_DEFAULT);
        b = p;
      }
      push_ = b;
      QObject::connect(b, &QAbstractButton::clicked, context(), [this] {
        QtCallbackScope scope;
        // A help button asks for help instead of giving a command.
        WinPostMsg(owner, (style & BS_HELP) ? WM_HELP : WM_COMMAND, MPFROMSHORT(id),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
      });
      adoptWidget(b, parentWidget);
    }
  }
  void applyText() override {
    if (check_) check_->setText(mnemonicText(text));
    if (push_) push_->setText(mnemonicText(text));
  }
  void applyPresParam(ULONG) override {
    if (!widget()) return;
    applyColours(*this, widget());
  }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      case BM_CLICK:
        if (auto* b = qobject_cast<QAbstractButton*>(widget())) b->click();
        return nullptr;
      case BM_SETCHECK: {
        if (!check_) return MRFROMSHORT(0);
        const USHORT before = check_->isChecked() ? 1 : 0;
        QSignalBlocker block(check_);
        check_->setChecked(SHORT1FROMMP(mp1) != 0);
        return MRFROMSHORT(before);
      }
      case BM_QUERYCHECK:
        return MRFROMSHORT(check_ && check_->isChecked() ? 1 : 0);
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override {
    static constexpr const char* kinds[] = {"pushbutton", "checkbox", "autocheckbox"};
    const ULONG k = kind();
    out.add("kind", k < std::size(kinds) ? kinds[k] : "other");
    if (check_) out.add("checked", static_cast<long long>(check_->isChecked() ? 1 : 0));
  }

 private:
  QPointer<QCheckBox> check_;
  QPointer<QAbstractButton> push_;
};

// ---- entry fields ---------------------------------------------------------------------------

class EntryWindow final : public Window {
 public:
  EntryWindow() : Window(WC_ENTRYFIELD) {}

  void createWidget(QWidget* parentWidget) override {
    auto* e = qtChild<QLineEdit>(parentWidget);
    edit_ = e;
    e->setMaxLength(static_cast<int>(ENTRYFIELD_DEFAULT_LIMIT));
    e->setReadOnly(style & ES_READONLY);
    if (style & ES_UNREADABLE) e->setEchoMode(QLineEdit::Password);
    e->setAlignment((style & ES_CENTER)  ? Qt::AlignCenter
                    : (style & ES_RIGHT) ? (Qt::AlignRight | Qt::AlignVCenter)
                                         : (Qt::AlignLeft | Qt::AlignVCenter));
    e->setTextMargins(1, 0, 1, 0);
    e->setAcceptDrops(false);  // dropped files go to the dialog, not into the text
    // textEdited comes from the user's typing and not from setText(), so the program's changes are
    // reported by applyText() instead and neither path reports the other's.
    QObject::connect(e, &QLineEdit::textEdited, context(), [this](const QString& t) {
      QtCallbackScope scope;
      text = fromQString(t);
      changed_ = true;
      notifyOwner(EN_CHANGE);
    });
    adoptWidget(e, parentWidget);
  }
  void applyText() override {
    if (!edit_) return;
    const std::string before = fromQString(edit_->text());
    {
      QSignalBlocker block(edit_);
      edit_->setText(toQString(text));
      // setText() leaves the cursor at the end, which would scroll a long text so that its
      // beginning is out of sight.
      edit_->setCursorPosition(0);
    }
    // With a limit of 3, "abcd" is stored as "abc". Comparing after the cut means that a field
    // already holding "abc" reports no change.
    text = fromQString(edit_->text());  // as cut by the limit
    if (text != before) {
      changed_ = true;
      notifyOwner(EN_CHANGE);
    }
  }
  void applyPresParam(ULONG) override {
    if (widget()) applyColours(*this, widget());
  }
  // The frame of an entry field lies around the text it was given room for.
  QRect widgetGeometry(const PixelRect& r, int parentH) const override {
    // A rectangle of 100 by 12 becomes 102 by 18, grown evenly around the same centre.
    return Window::widgetGeometry(r, parentH).adjusted(-1, -3, 1, 3);
  }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      case EM_SETTEXTLIMIT: {
        if (!edit_) return MRFROMLONG(FALSE);
        QSignalBlocker block(edit_);
        edit_->setMaxLength(std::max(0, static_cast<int>(SHORT1FROMMP(mp1))));
        // A smaller limit makes QLineEdit cut its text at once, so the window's copy is read back
        // to stay equal to it.
        text = fromQString(edit_->text());
        return MRFROMLONG(TRUE);
      }
      case EM_QUERYCHANGED: {
        // Asking clears the flag: after one edit the first query answers TRUE and the next FALSE,
        // until the text changes again by the user or the program.
        const bool c = changed_;
        changed_ = false;
        return MRFROMLONG(c);
      }
      case EM_SETREADONLY:
        if (edit_) edit_->setReadOnly(SHORT1FROMMP(mp1));
        return MRFROMLONG(TRUE);
      case EM_QUERYREADONLY:
        return MRFROMLONG(edit_ && edit_->isReadOnly());
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override {
    if (!edit_) return;
    out.add("readonly", edit_->isReadOnly());
    out.add("limit", static_cast<long long>(edit_->maxLength()));
  }

 private:
  QPointer<QLineEdit> edit_;
  bool changed_ = false;
};

// ---- spin buttons ---------------------------------------------------------------------------

class SpinWindow final : public Window {
 public:
  SpinWindow() : Window(WC_SPINBUTTON) {}

  void createWidget(QWidget* parentWidget) override {
    auto* s = qtChild<QSpinBox>(parentWidget);
    spin_ = s;
    // Until SPBM_SETLIMITS gives a range, setValue() clamps every value to 0, so limits have to be
    // set before the value.
    s->setRange(0, 0);
    // SPBS_JUSTCENTER must match in all its bits and is tested first; SPBS_JUSTRIGHT is satisfied
    // by any bit of its own.
    s->setAlignment((style & SPBS_JUSTCENTER) == SPBS_JUSTCENTER ? Qt::AlignCenter
                    : (style & SPBS_JUSTRIGHT)                   ? Qt::AlignRight
                                                                 : Qt::AlignLeft);
    s->setReadOnly(style & SPBS_READONLY);
    s->setFrame(!(style & SPBS_NOBORDER));
    // The line edit inside the spin box takes drops by itself; refusing them lets dropped files go
    // on to the parent.
    for (QLineEdit* e : s->findChildren<QLineEdit*>()) e->setAcceptDrops(false);
    QObject::connect(s, &QSpinBox::valueChanged, context(), [this](int) {
      QtCallbackScope scope;
      changedTo(spin_->value());
    });
    adoptWidget(s, parentWidget);
    // The starting value counts as already reported, so it raises no SPBN_CHANGE.
    reported_ = s->value();
    text = std::to_string(reported_);
  }
  // The box sits a little below the top of its rectangle: templates put the label above a
  // spin button right against (or over) its top edge.
  QRect widgetGeometry(const PixelRect& r, int parentH) const override {
    QRect g = Window::widgetGeometry(r, parentH);
    // setTop() keeps the bottom edge, so a box 24 pixels high becomes 22. Boxes of 20 pixels or
    // less keep their full height.
    if (g.height() > 20) g.setTop(g.top() + 2);
    return g;
  }
  // The text of a spin button is its value; setting it sets the value.
  void applyText() override { setValue(std::atol(text.c_str())); }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (!spin_) return Window::classMessage(msg, mp1, mp2);
    switch (msg) {
      case SPBM_SETLIMITS: {
        const LONG upper = static_cast<LONG>(LONGFROMMP(mp1));
        const LONG lower = static_cast<LONG>(LONGFROMMP(mp2));
        {
          QSignalBlocker block(spin_);
          // An upper limit below the lower one collapses the range: upper 5 with lower 10 gives 10
          // to 10. A value outside the new range is moved by Qt with signals blocked, and
          // changedTo() below reports it: 50 under limits 0 to 20 becomes 20, with one
          // SPBN_CHANGE.
          spin_->setRange(lower, std::max(lower, upper));
        }
        changedTo(spin_->value());
        return MRFROMLONG(TRUE);
      }
      case SPBM_SETCURRENTVALUE:
        setValue(static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
      case SPBM_SPINUP:
      case SPBM_SPINDOWN: {
        // A count of 0 still makes one step. setValue() stops at the limits without wrapping: 9
        // plus 5 steps under a maximum of 10 gives 10.
        const LONG steps = static_cast<LONG>(std::max<ULONG>(1, LONGFROMMP(mp1)));
        setValue(spin_->value() + (msg == SPBM_SPINUP ? steps : -steps));
        return MRFROMLONG(TRUE);
      }
      case SPBM_QUERYVALUE: {
        // The buffer size in mp2 picks the form of the answer: 0 stores a LONG at mp1, anything
        // else a text cut to fit with its NUL. For 125, a size of 3 gives "12" and a size of 1
        // just the NUL.
        const USHORT cch = SHORT1FROMMP(mp2);
        if (cch == 0) {
          if (mp1) *static_cast<LONG*>(mp1) = spin_->value();
        } else if (mp1) {
          const std::string v = std::to_string(spin_->value());
          const size_t n = std::min<size_t>(v.size(), cch - 1);
          std::memcpy(mp1, v.data(), n);
          static_cast<char*>(mp1)[n] = '\0';
        }
        return MRFROMLONG(TRUE);
      }
      case SPBM_QUERYLIMITS:
        if (mp1) *static_cast<LONG*>(mp1) = spin_->maximum();
        if (mp2) *static_cast<LONG*>(mp2) = spin_->minimum();
        return MRFROMLONG(TRUE);
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override {
    if (!spin_) return;
    out.add("value", static_cast<long long>(spin_->value()));
    out.add("lower", static_cast<long long>(spin_->minimum()));
    out.add("upper", static_cast<long long>(spin_->maximum()));
  }

 private:
  // Out-of-range values are clamped; the clamped value is the one reported.
  void setValue(LONG v) {
    {
      QSignalBlocker block(spin_);
      spin_->setValue(std::clamp<LONG>(v, spin_->minimum(), spin_->maximum()));
    }
    changedTo(spin_->value());
  }
  void changedTo(LONG v) {
    // The text is rewritten even when the value is the same, so that setting "007" over 7 leaves
    // "7" and notifies nobody.
    text = std::to_string(v);
    if (v == reported_) return;
    // Recorded before the owner is told, so an owner that sets the same value again from its
    // handler does not start another notification.
    reported_ = v;
    notifyOwner(SPBN_CHANGE);
  }

  QPointer<QSpinBox> spin_;
  LONG reported_ = 0;
};

// ---- sliders --------------------------------------------------------------------------------

class SliderWindow final : public Window {
 public:
  explicit SliderWindow(const void* ctlData) : Window(WC_SLIDER) {
    // The control data is read here and not kept. At least one increment is needed, as the range
    // ends at increments_ - 1; without control data the default of 101 gives positions 0 to 100.
    if (ctlData) increments_ = std::max<USHORT>(1, static_cast<const SLDCDATA*>(ctlData)->usScale1Increments);
  }

  void createWidget(QWidget* parentWidget) override {
    auto* s = qtChild<QSlider>((style & SLS_VERTICAL) ? Qt::Vertical : Qt::Horizontal, parentWidget);
    slider_ = s;
    s->setRange(0, increments_ - 1);
    s->setInvertedAppearance(style & SLS_HOMERIGHT);
    s->setTracking(false);  // a drag reports once, when the arm is let go
    s->setEnabled(!(style & SLS_READONLY));
    QObject::connect(s, &QSlider::valueChanged, context(), [this](int v) {
      QtCallbackScope scope;
      changedTo(v);
    });
    // sliderMoved comes during a drag even with tracking off, so the owner gets SLN_SLIDERTRACK
    // along the way and SLN_CHANGE once the value is set.
    QObject::connect(s, &QSlider::sliderMoved, context(), [this](int v) {
      QtCallbackScope scope;
      notifyOwner(SLN_SLIDERTRACK, MPFROMLONG(static_cast<ULONG>(v)));
    });
    adoptWidget(s, parentWidget);
  }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (!slider_) return Window::classMessage(msg, mp1, mp2);
    switch (msg) {
      case SLM_SETSLIDERINFO:
        if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION) return MRFROMLONG(FALSE);
        {
          QSignalBlocker block(slider_);
          // mp2 is taken as a position in increments, and QSlider clamps it to its range: 150 on a
          // slider of 101 increments becomes 100. The position is therefore read back before it is
          // reported.
          slider_->setValue(static_cast<int>(static_cast<LONG>(LONGFROMMP(mp2))));
        }
        changedTo(slider_->value());
        return MRFROMLONG(TRUE);
      case SLM_QUERYSLIDERINFO:
        if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION) return MRFROMLONG(0);
        return MRFROMLONG(static_cast<ULONG>(slider_->value()));
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override {
    if (!slider_) return;
    out.add("position", static_cast<long long>(slider_->value()));
    out.add("increments", static_cast<long long>(increments_));
    out.add("vertical", static_cast<bool>(style & SLS_VERTICAL));
  }

 private:
  void changedTo(int v) {
    // Both the user's and the program's changes end here; moving the arm to the position last
    // reported tells the owner nothing.
    if (v == reported_) return;
    reported_ = v;
    notifyOwner(SLN_CHANGE, MPFROMLONG(static_cast<ULONG>(v)));
  }

  QPointer<QSlider> slider_;
  USHORT increments_ = 101;
  int reported_ = 0;
};

// ---- scroll bars ----------------------------------------------------------------------------

// Horizontal only: what a page needs to move a view wider than its window. Positions set by the
// program are not reported; those the user sets are, as WM_HSCROLL to the owner.
class ScrollBarWindow final : public Window {
 public:
  ScrollBarWindow() : Window(WC_SCROLLBAR) {}

  void createWidget(QWidget* parentWidget) override {
    auto* s = qtChild<QScrollBar>(Qt::Horizontal, parentWidget);
    bar_ = s;
    s->setRange(0, 0);
    QObject::connect(s, &QScrollBar::valueChanged, context(), [this](int v) {
      if (quiet_) return;
      QtCallbackScope scope;
      if (owner == NULLHANDLE || owner == HWND_DESKTOP) return;
      deliver(owner, WM_HSCROLL, MPFROMSHORT(static_cast<USHORT>(id)),
              MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(v)), SB_SLIDERPOSITION));
    });
    adoptWidget(s, parentWidget);
  }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (!bar_) return Window::classMessage(msg, mp1, mp2);
    quiet_ = true;
    MRESULT r = MRFROMLONG(TRUE);
    switch (msg) {
      case SBM_SETSCROLLBAR:
        bar_->setRange(static_cast<SHORT>(SHORT1FROMMP(mp2)),
                       static_cast<SHORT>(SHORT2FROMMP(mp2)));
        bar_->setValue(static_cast<SHORT>(SHORT1FROMMP(mp1)));
        break;
      case SBM_SETPOS:
        bar_->setValue(static_cast<SHORT>(SHORT1FROMMP(mp1)));
        break;
      case SBM_SETTHUMBSIZE:
        bar_->setPageStep(std::max<int>(1, static_cast<SHORT>(SHORT1FROMMP(mp1))));
        bar_->setSingleStep(std::max<int>(1, bar_->pageStep() / 10));
        break;
      case SBM_QUERYPOS:
        r = MRFROMSHORT(static_cast<USHORT>(bar_->value()));
        break;
      default:
        quiet_ = false;
        return Window::classMessage(msg, mp1, mp2);
    }
    quiet_ = false;
    return r;
  }
  void describe(JsonFields& out) const override {
    if (!bar_) return;
    out.add("position", static_cast<long long>(bar_->value()));
    out.add("last", static_cast<long long>(bar_->maximum()));
  }

 private:
  QPointer<QScrollBar> bar_;
  bool quiet_ = false;
};

}  // namespace

WindowPtr makeScrollBar() { return std::make_shared<ScrollBarWindow>(); }
WindowPtr makeStatic() { return std::make_shared<StaticWindow>(); }
WindowPtr makeButton() { return std::make_shared<ButtonWindow>(); }
WindowPtr makeEntryField() { return std::make_shared<EntryWindow>(); }
WindowPtr makeSpinButton() { return std::make_shared<SpinWindow>(); }
WindowPtr makeSlider(const void* ctlData) { return std::make_shared<SliderWindow>(ctlData); }

}  // namespace pm::detail
