// The notebook: pages in order, major tabs on top, the minor tabs of the open section below
// them, the page, and a status line with page-turn buttons at the bottom.
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>

#include <cstring>

#include "core.h"
#include "factory.h"
#include "os2/utf8.h"

namespace pm::detail {

namespace {

// Holds a notebook's pages in order, with top_ as the index of the one in front. A BKM_ message
// changes the page list or top_, and refresh then rebuilds everything visible from them: tabs,
// status line, buttons and page windows, placed by layout and placePages. Clicks on tabs and
// buttons come back from NotebookWidget through turnTo and turnBy, which end in the same refresh.
// The widget and the window point at each other, and detach cuts the widget's pointer when the
// window goes.
struct Page {
  ULONG id;
  USHORT style;
  // Stays NULLHANDLE until BKM_SETPAGEWINDOWHWND names a window; a page without one still has its
  // tab.
  HWND hwnd = NULLHANDLE;
  std::string tab;
  std::string status;
};

class NotebookWindow;

// A tab bar whose tabs name pages. A Qt tab bar always has a current tab; a row of minor tabs
// whose section shows its major page has none, and is drawn so.
class PageTabBar final : public QTabBar {
 public:
  explicit PageTabBar(QWidget* parent) : QTabBar(parent) {}

  // The tabs as (text, page index); rebuilt only when they change, so that a bar is never
  // rebuilt under the click that turns a page.
  void setPages(const std::vector<std::pair<QString, int>>& tabs, int currentPage) {
    // Removing, adding and selecting tabs would send currentChanged, which turns pages and would
    // lead back into refresh.
    QSignalBlocker block(this);
    // Page indexes are compared along with the texts, because inserting a page in front shifts the
    // indexes even where the tabs read the same.
    bool same = count() == static_cast<int>(tabs.size());
    for (int t = 0; same && t < count(); ++t)
      same = tabText(t) == tabs[static_cast<size_t>(t)].first && tabData(t).toInt() == tabs[static_cast<size_t>(t)].second;
    if (!same) {
      while (count()) removeTab(0);
      for (const auto& [text, page] : tabs) setTabData(addTab(text), page);
    }
    int current = -1;
    for (int t = 0; t < count(); ++t)
      if (tabData(t).toInt() == currentPage) current = t;
    // With no tab for the page, Qt's current tab stays where it is and noneCurrent_ hides that
    // when drawing.
    if (current >= 0) setCurrentIndex(current);
    if (noneCurrent_ != (current < 0)) {
      noneCurrent_ = current < 0;
      update();
    }
  }
  // The page of tab t, or -1.
  int pageOf(int t) const { return t >= 0 && t < count() ? tabData(t).toInt() : -1; }

 protected:
  void initStyleOption(QStyleOptionTab* option, int tabIndex) const override {
    QTabBar::initStyleOption(option, tabIndex);
    // Taking the selected state away draws the tab like the others, although Qt still counts it as
    // current.
    if (noneCurrent_) option->state &= ~QStyle::State_Selected;
  }

 private:
  bool noneCurrent_ = false;
};

class NotebookWidget final : public QWidget {
 public:
  NotebookWidget(QWidget* parent, NotebookWindow* book);
  PageTabBar* major;
  PageTabBar* minor;
  QFrame* area;
  QLabel* status;
  QToolButton* back;
  QToolButton* forward;
  NotebookWindow* book;  // null once the window is gone

 protected:
  void resizeEvent(QResizeEvent*) override;
};

class NotebookWindow final : public Window {
 public:
  NotebookWindow() : Window(WC_NOTEBOOK) {}

  void createWidget(QWidget* parentWidget) override {
    auto* w = qtChild<NotebookWidget>(parentWidget, this);
    w_ = w;
    adoptWidget(w, parentWidget);
  }
  QWidget* childHost() const override { return w_ ? w_->area : nullptr; }
  void detach() override {
    // The widget may still get clicks and resizes after this; its handlers check for null.
    if (w_) w_->book = nullptr;
    Window::detach();
  }

  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      // mp1 is the id of the page to insert beside; mp2 holds the style in its low half and the
      // order in its high half.
      case BKM_INSERTPAGE: return MRFROMLONG(insert(LONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)));
      case BKM_DELETEPAGE: {
        const int i = indexOf(LONGFROMMP(mp1));
        if (i < 0) return MRFROMLONG(FALSE);
        if (WindowPtr p = findWindow(pages_[i].hwnd)) {
          // The page's window is hidden, not destroyed. This must come before the erase, since
          // refresh reaches only windows of pages still in the list.
          p->style &= ~WS_VISIBLE;
          p->applyVisibility();
        }
        pages_.erase(pages_.begin() + i);
        // Deleting the last of three pages while it is in front moves top_ from 2 to 1. Deleting
        // the only page gives -1, which stands for no page.
        if (top_ >= static_cast<int>(pages_.size())) top_ = static_cast<int>(pages_.size()) - 1;
        refresh();
        return MRFROMLONG(TRUE);
      }
      case BKM_TURNTOPAGE: {
        const int i = indexOf(LONGFROMMP(mp1));
        if (i < 0) return MRFROMLONG(FALSE);
        turnTo(i);
        return MRFROMLONG(TRUE);
      }
      case BKM_QUERYPAGECOUNT: return MRFROMLONG(static_cast<ULONG>(pages_.size()));
      case BKM_QUERYPAGEID: return MRFROMLONG(queryId(LONGFROMMP(mp1), SHORT1FROMMP(mp2)));
      case BKM_QUERYPAGEWINDOWHWND: {
        const int i = indexOf(LONGFROMMP(mp1));
        return MRFROMLONG(i < 0 ? 0 : pages_[i].hwnd);
      }
      case BKM_QUERYPAGESTYLE: {
        const int i = indexOf(LONGFROMMP(mp1));
        return MRFROMLONG(i < 0 ? 0 : pages_[i].style);
      }
      case BKM_QUERYTABTEXT:
      case BKM_QUERYSTATUSLINETEXT: {
        const int i = indexOf(LONGFROMMP(mp1));
        auto* bt = static_cast<BOOKTEXT*>(mp2);
        if (i < 0 || !bt) return MRFROMLONG(0);
        const std::string& t = msg == BKM_QUERYTABTEXT ? pages_[i].tab : pages_[i].status;
        // Without a buffer the answer is the full length in bytes, less the closing zero, so a
        // caller can ask first and then allocate one more.
        if (!bt->pString || bt->textLen == 0) return MRFROMLONG(static_cast<ULONG>(t.size()));
        // textLen counts the closing zero: 10 leaves 9 bytes for text.
        const size_t n = os2::utf8Fit(t, bt->textLen - 1);
        std::memcpy(bt->pString, t.data(), n);
        bt->pString[n] = '\0';
        return MRFROMLONG(static_cast<ULONG>(n));
      }
      case BKM_SETPAGEWINDOWHWND: {
        const int i = indexOf(LONGFROMMP(mp1));
        if (i < 0) return MRFROMLONG(FALSE);
        // The handle is stored even if the window has no widget yet; only the move into the page
        // area needs one.
        pages_[i].hwnd = HWNDFROMMP(mp2);
        if (WindowPtr p = findWindow(pages_[i].hwnd); p && p->widget() && w_) {
          if (p->widget()->parentWidget() != w_->area) {
            // Qt hides a widget that gets a new parent. The refresh below sets its visibility
            // again, according to whether its page is in front.
            p->widget()->setParent(w_->area);
            p->topLevel.release();  // the notebook's page owns it now
          }
        }
        refresh();
        return MRFROMLONG(TRUE);
      }
      case BKM_SETSTATUSLINETEXT:
      case BKM_SETTABTEXT: {
        const int i = indexOf(LONGFROMMP(mp1));
        if (i < 0) return MRFROMLONG(FALSE);
        (msg == BKM_SETTABTEXT ? pages_[i].tab : pages_[i].status) = toUtf8(static_cast<const char*>(mp2));
        refresh();
        return MRFROMLONG(TRUE);
      }
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }

  void describe(JsonFields& out) const override {
    std::string a = "[";
    for (size_t i = 0; i < pages_.size(); ++i) {
      JsonFields p;
      p.add("id", static_cast<long long>(pages_[i].id));
      p.add("style", static_cast<long long>(pages_[i].style));
      p.add("major", static_cast<bool>(pages_[i].style & BKA_MAJOR));
      p.add("minor", static_cast<bool>(pages_[i].style & BKA_MINOR));
      p.add("tab", pages_[i].tab);
      p.add("status", pages_[i].status);
      p.add("hwnd", static_cast<long long>(pages_[i].hwnd));
      a += (i ? "," : "") + p.object();
    }
    out.addRaw("pages", a + "]");
    // Page ids start at 1, so 0 can say that there is no top page.
    out.add("top", static_cast<long long>(top_ >= 0 ? pages_[top_].id : 0));
    // The tabs in sight, where a user would click them: pixels from the notebook's bottom left.
    std::string tabs = "[";
    if (w_)
      for (const PageTabBar* bar : {w_->major, w_->minor}) {
        // Asks whether the bar would show if the notebook did, so the tabs are listed even while
        // the notebook itself is hidden.
        if (!bar->isVisibleTo(w_)) continue;
        for (int t = 0; t < bar->count(); ++t) {
          const QRect r(bar->mapTo(w_, bar->tabRect(t).topLeft()), bar->tabRect(t).size());
          JsonFields f;
          f.add("page", static_cast<long long>(pages_[static_cast<size_t>(bar->pageOf(t))].id));
          f.add("tab", pages_[static_cast<size_t>(bar->pageOf(t))].tab);
          f.add("x", static_cast<long long>(r.x()));
          // Qt counts down from the top, this from the bottom. In a notebook 200 high, a tab 20
          // high at the top has its bottom row at 19 and gets 200 - 1 - 19 = 180.
          f.add("y", static_cast<long long>(w_->height() - 1 - r.bottom()));
          f.add("cx", static_cast<long long>(r.width()));
          f.add("cy", static_cast<long long>(r.height()));
          tabs += (tabs.size() > 1 ? "," : "") + f.object();
        }
      }
    out.addRaw("tabs", tabs + "]");
  }

  // Places the tab bars, the page and the status line.
  void layout() {
    if (!w_) return;
    const int width = w_->width();
    int y = 0;
    // A bar without tabs is hidden and takes no height, so what follows moves up.
    const bool hasMajor = w_->major->count() > 0;
    w_->major->setVisible(hasMajor);
    if (hasMajor) {
      const int h = w_->major->sizeHint().height();
      w_->major->setGeometry(0, y, width, h);
      y += h;
    }
    const bool hasMinor = w_->minor->count() > 0;
    w_->minor->setVisible(hasMinor);
    if (hasMinor) {
      const int h = w_->minor->sizeHint().height();
      w_->minor->setGeometry(4, y, width - 8, h);
      y += h;
    }
    const int button = w_->back->sizeHint().height();
    const int statusH = std::max(button, w_->status->sizeHint().height()) + 4;
    // The page gets what is left: with a height of 300, two bars of 25 and a status line of 24,
    // that is 226. A notebook too small for the rest gives 0, not a negative height.
    const int areaH = std::max(0, w_->height() - y - statusH);
    w_->area->setGeometry(0, y, width, areaH);
    const int sy = y + areaH + (statusH - button) / 2;
    // The buttons are squares at the right edge: with a width of 200 and a button of 20, forward
    // starts at 178 and back at 156. The status text starts at 6 and ends at 150.
    w_->forward->setGeometry(width - button - 2, sy, button, button);
    w_->back->setGeometry(width - 2 * button - 4, sy, button, button);
    w_->status->setGeometry(6, y + areaH, std::max(0, width - 2 * button - 16), statusH);
    // The page area must have its final size by now, because the pages are placed by it.
    placePages();
  }

  void turnTo(int i) {
    // Ignoring an index out of range is what lets turnBy step past either end without a check of
    // its own.
    if (i < 0 || i >= static_cast<int>(pages_.size())) return;
    top_ = i;
    refresh();
  }
  void turnBy(int delta) { turnTo(top_ + delta); }

 private:
  int indexOf(ULONG pageId) const {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i].id == pageId) return static_cast<int>(i);
    return -1;
  }
  // The major page that opens the section page i belongs to, or -1.
  int sectionOf(int i) const {
    // Walks back from the page itself: with major pages at 0 and 3, page 2 gives 0 and page 3
    // gives 3. Pages in front of the first major page give -1.
    for (int k = i; k >= 0; --k)
      if (pages_[k].style & BKA_MAJOR) return k;
    return -1;
  }

  ULONG insert(ULONG ref, USHORT pageStyle, USHORT order) {
    // Shared by all notebooks, so no two of them hand out the same id. Starting at 1 leaves 0 free
    // to report a failed insert.
    static ULONG nextId = 1;
    Page p{nextId++, pageStyle, NULLHANDLE, {}, {}};
    int at = static_cast<int>(pages_.size());
    const int r = indexOf(ref);
    if (order == BKA_FIRST) at = 0;
    else if (order == BKA_NEXT || order == BKA_PREV) {
      // Next and previous need a page to count from; first and last ignore ref.
      if (r < 0) return 0;
      at = order == BKA_NEXT ? r + 1 : r;
    } else if (order != BKA_LAST) {
      return 0;
    }
    pages_.insert(pages_.begin() + at, p);
    // The first page inserted comes to the front. Later ones leave the same page there: with top_
    // at 1, an insert at 0 or 1 makes it 2.
    if (top_ < 0) top_ = 0;
    else if (at <= top_) ++top_;
    refresh();
    return p.id;
  }

  ULONG queryId(ULONG ref, USHORT what) const {
    if (pages_.empty()) return 0;
    // An unknown ref gives -1, which makes the next and previous queries answer 0; the other
    // queries do not use it.
    const int r = indexOf(ref);
    switch (what) {
      case BKA_FIRST: return pages_.front().id;
      case BKA_LAST: return pages_.back().id;
      case BKA_TOP: return top_ >= 0 ? pages_[top_].id : 0;
      case BKA_NEXT: return r >= 0 && r + 1 < static_cast<int>(pages_.size()) ? pages_[r + 1].id : 0;
      case BKA_PREV: return r > 0 ? pages_[r - 1].id : 0;
      default: return 0;
    }
  }

  // Shows the tabs, the status line and the top page only. The major tab of the top page's
  // section is current; a minor tab only while its own page is on top.
  void refresh() {
    if (!w_) return;
    const int section = top_ >= 0 ? sectionOf(top_) : -1;
    std::vector<std::pair<QString, int>> majors, minors;
    // A page with both styles counts as major. Minor pages ahead of the first major page have
    // section -1 and are shown while the top page has none either.
    for (size_t i = 0; i < pages_.size(); ++i) {
      const int k = static_cast<int>(i);
      if (pages_[i].style & BKA_MAJOR) majors.emplace_back(mnemonicText(pages_[i].tab), k);
      else if ((pages_[i].style & BKA_MINOR) && sectionOf(k) == section) minors.emplace_back(mnemonicText(pages_[i].tab), k);
    }
    w_->major->setPages(majors, section);
    // When the section's major page is in front, top_ matches no minor tab and the row is drawn
    // with none selected.
    w_->minor->setPages(minors, top_);
    const bool statusOn = top_ >= 0 && (pages_[top_].style & BKA_STATUSTEXTON);
    w_->status->setText(statusOn ? toQString(pages_[top_].status) : QString());
    w_->back->setEnabled(top_ > 0);
    w_->forward->setEnabled(top_ + 1 < static_cast<int>(pages_.size()));
    // Visibility is only marked here. It is applied after layout, so that a page is already in its
    // place when it appears.
    for (size_t i = 0; i < pages_.size(); ++i) {
      WindowPtr p = findWindow(pages_[i].hwnd);
      if (!p || !p->alive) continue;
      if (static_cast<int>(i) == top_) p->style |= WS_VISIBLE;
      else p->style &= ~WS_VISIBLE;
    }
    layout();
    for (const Page& pg : pages_)
      if (WindowPtr p = findWindow(pg.hwnd); p && p->alive) p->applyVisibility();
  }

  void placePages() {
    const QSize area = w_->area->size();
    for (const Page& pg : pages_) {
      WindowPtr p = findWindow(pg.hwnd);
      if (!p || !p->alive) continue;
      if (pg.style & BKA_AUTOPAGESIZE) {
        p->rect = {0, 0, area.width(), area.height()};
      } else {
        p->rect.x = 0;
        // Window coordinates count from the bottom: a page 200 high in an area of 300 gets y =
        // 100, which puts it at the top left.
        p->rect.y = area.height() - p->rect.cy;
      }
      p->applyGeometry();
    }
  }

  QPointer<NotebookWidget> w_;
  std::vector<Page> pages_;
  // Is -1 exactly while there are no pages.
  int top_ = -1;
};

NotebookWidget::NotebookWidget(QWidget* parent, NotebookWindow* window)
    : QWidget(parent),
      major(qtChild<PageTabBar>(this)),
      minor(qtChild<PageTabBar>(this)),
      area(qtChild<QFrame>(this)),
      status(qtChild<QLabel>(this)),
      back(qtChild<QToolButton>(this)),
      forward(qtChild<QToolButton>(this)),
      book(window) {
  major->setExpanding(false);
  major->setDrawBase(false);
  minor->setExpanding(false);
  minor->setDrawBase(false);
  minor->setShape(QTabBar::RoundedNorth);
  area->setFrameShape(QFrame::StyledPanel);
  // Otherwise Qt would guess the format and could draw a status text holding tags as rich text.
  status->setTextFormat(Qt::PlainText);
  back->setArrowType(Qt::LeftArrow);
  forward->setArrowType(Qt::RightArrow);
  back->setAutoRaise(true);
  forward->setAutoRaise(true);
  // A click turns to the tab's page even when the tab is already current (the major tab of the
  // section that shows one of its minor pages, the only minor tab); the keys change the current
  // tab.
  auto turn = [this](PageTabBar* bar, int t) {
    QtCallbackScope scope;
    if (const int page = bar->pageOf(t); page >= 0 && this->book) this->book->turnTo(page);
  };
  for (PageTabBar* bar : {major, minor}) {
    // One click can raise both signals; the second only turns to the page already in front. A
    // click beside the tabs gives -1, for which pageOf finds no page.
    QObject::connect(bar, &QTabBar::tabBarClicked, [bar, turn](int t) { turn(bar, t); });
    QObject::connect(bar, &QTabBar::currentChanged, [bar, turn](int t) { turn(bar, t); });
  }
  QObject::connect(back, &QToolButton::clicked, [this] {
    QtCallbackScope scope;
    if (this->book) this->book->turnBy(-1);
  });
  QObject::connect(forward, &QToolButton::clicked, [this] {
    QtCallbackScope scope;
    if (this->book) this->book->turnBy(1);
  });
}

void NotebookWidget::resizeEvent(QResizeEvent*) {
  QtCallbackScope scope;
  if (!book) return;
  // The window's rectangle is brought up to date from the widget before the parts are laid out
  // inside it.
  book->syncRectFromWidget();
  book->layout();
}

}  // namespace

WindowPtr makeNotebook() { return std::make_shared<NotebookWindow>(); }

}  // namespace pm::detail
