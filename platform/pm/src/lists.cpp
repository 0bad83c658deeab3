// List boxes and combination boxes. The list and its selection are kept here, not in the Qt
// widget: a Qt combination box selects its first item by itself and changes its text with its
// selection, where ours keep their text until the program or the user changes it.
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cstring>

#include "core.h"
#include "factory.h"
#include "os2/utf8.h"

namespace pm::detail {

namespace {

// Keeps a list control's items and selected index in items_ and selected_ and answers the LM_
// messages from them. A message that changes the list changes these first and then calls a widget
// hook, with which the combination box and the list box each bring their own Qt widget into line.
// Selecting an item goes through choose, which also tells the owner; a user's choice in a
// combination box takes the same path. Hooks that add, remove or clear items hold back Qt's
// signals, because the handlers take such signals for the user's doing.
class ListControl : public Window {
 public:
  using Window::Window;

  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      case LM_QUERYITEMCOUNT:
        return MRFROMLONG(static_cast<ULONG>(items_.size()));
      case LM_INSERTITEM: {
        // The position arrives as 16 bits. The signed cast turns 0xFFFF back into -1, so that the
        // negative LIT_ codes can be told from an index.
        const LONG where = static_cast<SHORT>(SHORT1FROMMP(mp1));
        std::string t = toUtf8(static_cast<const char*>(mp2));
        size_t at = items_.size();
        if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
          // Steps past equal items, so a duplicate lands behind those already there: B sorted
          // ascending into A, B, C goes to index 2. Strings compare byte by byte, and the place is
          // right only if the list already has that order.
          at = 0;
          while (at < items_.size() && (where == LIT_SORTASCENDING ? items_[at] <= t : items_[at] >= t)) ++at;
        } else if (where >= 0 && static_cast<size_t>(where) < items_.size()) {
          at = static_cast<size_t>(where);
        } else if (where != LIT_END && where >= 0) {
          // An index past the end appends: 9 in a list of three inserts at 3. A negative value
          // that is none of the codes is refused below.
          at = items_.size();
        } else if (where != LIT_END) {
          return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
        }
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), t);
        // Keeps the selection on the same item: with item 2 selected, an insert at 2 or before
        // moves it to 3. LIT_NONE is negative and stays as it is.
        if (selected_ >= static_cast<LONG>(at)) ++selected_;
        widgetInsert(static_cast<int>(at), toQString(t));
        return MRFROMLONG(static_cast<ULONG>(at));
      }
      case LM_DELETEITEM: {
        const LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
        // A bad index removes nothing and gets the unchanged count, the same kind of answer as a
        // successful delete.
        if (i < 0 || static_cast<size_t>(i) >= items_.size()) return MRFROMLONG(static_cast<ULONG>(items_.size()));
        items_.erase(items_.begin() + i);
        // Deleting the selected item leaves nothing selected, and the owner is not notified. An
        // item deleted above the selection moves it up by one, from 3 to 2.
        if (selected_ == i) selected_ = LIT_NONE;
        else if (selected_ > i) --selected_;
        widgetRemove(i);
        return MRFROMLONG(static_cast<ULONG>(items_.size()));
      }
      case LM_DELETEALL:
        items_.clear();
        selected_ = LIT_NONE;
        widgetClear();
        return MRFROMLONG(TRUE);
      case LM_SELECTITEM: {
        const LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
        const bool on = SHORT1FROMMP(mp2) != 0;
        // LIT_NONE is accepted only for deselecting. Asking to select it falls through to the
        // range check and gets FALSE.
        if (i == LIT_NONE && !on) {
          selected_ = LIT_NONE;
          widgetSelect(LIT_NONE);
          return MRFROMLONG(TRUE);
        }
        if (i < 0 || static_cast<size_t>(i) >= items_.size()) return MRFROMLONG(FALSE);
        if (!on) {
          // Deselecting an item that is not the selected one changes nothing but still succeeds.
          if (selected_ == i) {
            selected_ = LIT_NONE;
            widgetSelect(LIT_NONE);
          }
          return MRFROMLONG(TRUE);
        }
        choose(i);
        return MRFROMLONG(TRUE);
      }
      case LM_QUERYSELECTION:
        return MRFROMLONG(static_cast<ULONG>(selected_));
      case LM_SETITEMTEXT: {
        const LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (i < 0 || static_cast<size_t>(i) >= items_.size()) return MRFROMLONG(FALSE);
        items_[i] = toUtf8(static_cast<const char*>(mp2));
        widgetSetItem(i, toQString(items_[i]));
        return MRFROMLONG(TRUE);
      }
      case LM_QUERYITEMTEXTLENGTH: {
        const LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (i < 0 || static_cast<size_t>(i) >= items_.size()) return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
        // The length is in UTF-8 bytes without the closing zero, so an é counts as 2.
        return MRFROMLONG(static_cast<ULONG>(items_[i].size()));
      }
      case LM_QUERYITEMTEXT: {
        const LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
        const USHORT cch = SHORT2FROMMP(mp1);
        auto* buf = static_cast<char*>(mp2);
        // Turning away a zero size here also keeps cch - 1 below from wrapping around.
        if (!buf || cch == 0) return MRFROMLONG(0);
        if (i < 0 || static_cast<size_t>(i) >= items_.size()) {
          buf[0] = '\0';
          return MRFROMLONG(0);
        }
        const std::string& t = items_[i];
        // cch counts the closing zero: a buffer of 5 leaves 4 bytes for text.
        const size_t n = os2::utf8Fit(t, cch - 1u);
        std::memcpy(buf, t.data(), n);
        buf[n] = '\0';
        return MRFROMLONG(static_cast<ULONG>(n));
      }
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override {
    out.addStrings("items", items_);
    out.add("selected", static_cast<long long>(selected_));
  }

 protected:
  // The user or the program chose item i.
  virtual void choose(LONG i) = 0;
  // The widget hooks run after items_ has changed. Here at is the new item's index; in
  // widgetRemove it is the index the item had before it was erased.
  virtual void widgetInsert(int at, const QString& t) = 0;
  virtual void widgetRemove(int at) = 0;
  virtual void widgetClear() = 0;
  virtual void widgetSetItem(int at, const QString& t) = 0;
  virtual void widgetSelect(LONG i) = 0;

  // The widget's rows must match this index for index, because row numbers from Qt are used here
  // unchanged.
  std::vector<std::string> items_;
  // Either LIT_NONE or an index into items_, so each change to items_ must adjust it too.
  LONG selected_ = LIT_NONE;
};

// ---- combination boxes ----------------------------------------------------------------------

class ComboWidget final : public QComboBox {
 public:
  explicit ComboWidget(QWidget* parent) : QComboBox(parent) {}

  // A press on the read-only field of a drop-down list opens it as a press on its arrow does,
  // so that letting the button go keeps the list open instead of choosing under the pointer.
  void pressAsArrow(const QMouseEvent& e) {
    // The style needs the box's present state and size to tell where the arrow lies.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QPoint arrow = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this).center();
    QMouseEvent asArrow(e.type(), arrow, mapToGlobal(arrow), e.button(), e.buttons(), e.modifiers());
    // Calls the box's own handler directly. In an editable box Qt opens the list only for a press
    // on the arrow, hence the moved position.
    mousePressEvent(&asArrow);
  }

  // The open list is as wide as its longest item; the field keeps its width.
  void showPopup() override {
    int widest = 0;
    const QFontMetrics fm = view()->fontMetrics();
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // With a focus margin of 2 this is 4 * 2 + 16 = 24 pixels. An item 150 wide then makes a list
    // of 174, unless the box itself is wider.
    const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 16;
    // Room for the scroll bar is added only when there are more items than fit, since otherwise
    // none appears.
    const int scrollBar = count() > maxVisibleItems() ? view()->verticalScrollBar()->sizeHint().width() : 0;
    view()->setMinimumWidth(std::max(width(), widest + margins + scrollBar));
    // The width has to be set before this call, which sizes the list. The current item has to be
    // set after it, because the call puts Qt's own choice there.
    QComboBox::showPopup();
    // The list opens on the item the field shows, not on Qt's own current item.
    if (const int shown = findText(lineEdit() ? lineEdit()->text() : currentText(), Qt::MatchExactly); shown >= 0)
      view()->setCurrentIndex(model()->index(shown, modelColumn()));
  }
};

// A drop-down list shows its list when its (read-only) field is pressed.
class PopupOnPress final : public QObject {
 public:
  explicit PopupOnPress(ComboWidget* box) : QObject(box), box_(box) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // The second of two quick presses arrives as a double click, so both kinds are taken.
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick) return false;
    if (!box_->isEnabled()) return false;
    if (auto* m = static_cast<QMouseEvent*>(e); m->button() == Qt::LeftButton) box_->pressAsArrow(*m);
    // Other buttons open nothing, but their presses are kept from the field as well.
    return true;
  }

 private:
  ComboWidget* box_;
};

// The window text and the selection are separate here: typing changes text and leaves selected_ at
// the item last chosen.
class ComboWindow final : public ListControl {
 public:
  ComboWindow() : ListControl(WC_COMBOBOX) {}

  void createWidget(QWidget* parentWidget) override {
    auto* c = qtChild<ComboWidget>(parentWidget);
    box_ = c;
    // A drop-down list is made editable too, since this creates the line edit that the code below
    // and the hooks use without a check.
    c->setEditable(true);
    // Otherwise Enter would add the typed text to Qt's list, and its rows would no longer match
    // items_.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->setMaxVisibleItems(12);
    QLineEdit* e = c->lineEdit();
    e->setMaxLength(static_cast<int>(ENTRYFIELD_DEFAULT_LIMIT));
    e->setAcceptDrops(false);
    // Qt takes the field's losing its focus (to the opening list, say) for the end of an edit
    // and chooses the item that matches the text: a choice the user never made.
    QObject::disconnect(e, SIGNAL(editingFinished()), c, nullptr);
    if (style & CBS_DROPDOWNLIST) {
      e->setReadOnly(true);
      e->installEventFilter(qtChild<PopupOnPress>(c));
    }
    // Qt sends textEdited for the user's edits only, not for text set by the program. Recording
    // the text in shown_ keeps showText from reporting it a second time.
    QObject::connect(e, &QLineEdit::textEdited, context(), [this](const QString& t) {
      QtCallbackScope scope;
      text = fromQString(t);
      shown_ = text;
      notifyOwner(CBN_EFCHANGE);
    });
    QObject::connect(e, &QLineEdit::returnPressed, context(), [this] {
      QtCallbackScope scope;
      notifyOwner(CBN_ENTER);
    });
    // Comes only from the user, also when the same item is picked again. The owner gets
    // CBN_LBSELECT, then CBN_EFCHANGE if the text differs, then CBN_ENTER.
    QObject::connect(c, &QComboBox::activated, context(), [this](int i) {
      QtCallbackScope scope;
      choose(i);
      notifyOwner(CBN_ENTER);
    });
    adoptWidget(c, parentWidget);
  }
  void applyText() override { showText(); }
  // The rectangle includes the drop-down list; the box itself is one line at its top.
  QRect widgetGeometry(const PixelRect& r, int parentH) const override {
    QRect g = Window::widgetGeometry(r, parentH);
    // Until the widget exists, 22 pixels serve as the line height. A rectangle 120 high with a
    // line of 24 gives a box 24 high, with its top unmoved.
    const int line = box_ ? box_->sizeHint().height() : 22;
    g.setHeight(std::min(g.height(), line));
    return g;
  }
  void describe(JsonFields& out) const override {
    ListControl::describe(out);
    out.add("kind", (style & CBS_DROPDOWNLIST) ? "dropdownlist" : "dropdown");
  }

 protected:
  // The index must be valid. Selection and text are set before the first notification, so an owner
  // that asks while handling it sees the new item; showText comes last and reports the changed
  // field.
  void choose(LONG i) override {
    selected_ = i;
    text = items_[static_cast<size_t>(i)];
    notifyOwner(CBN_LBSELECT);
    showText();
  }
  void widgetInsert(int at, const QString& t) override {
    if (!box_) return;
    QSignalBlocker block(box_);
    // The line edit is an object of its own, and blocking the box does not silence it.
    QSignalBlocker blockEdit(box_->lineEdit());
    box_->insertItem(at, t);
    keepText();
  }
  void widgetRemove(int at) override {
    if (!box_) return;
    QSignalBlocker block(box_);
    QSignalBlocker blockEdit(box_->lineEdit());
    box_->removeItem(at);
    keepText();
  }
  void widgetClear() override {
    if (!box_) return;
    QSignalBlocker block(box_);
    QSignalBlocker blockEdit(box_->lineEdit());
    box_->clear();
    keepText();
  }
  // Renaming Qt's current item would also rewrite the field; keepText puts the window text back.
  void widgetSetItem(int at, const QString& t) override {
    if (!box_) return;
    QSignalBlocker block(box_);
    box_->setItemText(at, t);
    keepText();
  }
  // Clearing the selection leaves the field's text alone.
  void widgetSelect(LONG) override {}

 private:
  // Qt changes the field with its current item; ours shows what was set.
  void keepText() {
    if (box_->lineEdit()->text() != toQString(text)) box_->setEditText(toQString(text));
    // With the cursor at the start, a text too long for the field shows its beginning.
    box_->lineEdit()->setCursorPosition(0);
  }
  // Shows the window text and reports it when it differs from what the field showed.
  void showText() {
    if (!box_) return;
    // With Red shown, setting Blue sends one CBN_EFCHANGE; setting Blue again sends none.
    const std::string before = shown_;
    {
      QSignalBlocker block(box_);
      QSignalBlocker blockEdit(box_->lineEdit());
      box_->setEditText(toQString(text));
      box_->lineEdit()->setCursorPosition(0);
    }
    // Read back because the line edit cuts text beyond its maximum length, and text must hold what
    // is really shown.
    text = fromQString(box_->lineEdit()->text());
    // Updated before the owner is told, so that setting the same text from its handler does not
    // report again.
    shown_ = text;
    if (text != before) notifyOwner(CBN_EFCHANGE);
  }

  // Becomes null when Qt deletes the widget; the hooks then return early and only the kept list
  // changes.
  QPointer<QComboBox> box_;
  std::string shown_;  // the text last shown and reported
};

// ---- list boxes -----------------------------------------------------------------------------

class ListBoxWindow final : public ListControl {
 public:
  ListBoxWindow() : ListControl(WC_LISTBOX) {}

  void createWidget(QWidget* parentWidget) override {
    auto* l = qtChild<QListWidget>(parentWidget);
    list_ = l;
    l->setHorizontalScrollBarPolicy((style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    l->setUniformItemSizes(true);
    QObject::connect(l, &QListWidget::currentRowChanged, context(), [this](int row) {
      QtCallbackScope scope;
      // A row below 0 means that Qt has no current row, which is no choice. A row equal to
      // selected_ is already known.
      if (row < 0 || row == selected_) return;
      selected_ = row;
      notifyOwner(LN_SELECT);
    });
    QObject::connect(l, &QListWidget::itemActivated, context(), [this](QListWidgetItem*) {
      QtCallbackScope scope;
      notifyOwner(LN_ENTER);
    });
    adoptWidget(l, parentWidget);
  }

 protected:
  // Selecting the selected item again refreshes the widget without notifying. The signal is
  // blocked in widgetSelect, so a change by the program gives one LN_SELECT, sent from here.
  void choose(LONG i) override {
    const bool changed = selected_ != i;
    selected_ = i;
    widgetSelect(i);
    if (changed) notifyOwner(LN_SELECT);
  }
  void widgetInsert(int at, const QString& t) override {
    if (!list_) return;
    QSignalBlocker block(list_);
    list_->insertItem(at, t);
  }
  void widgetRemove(int at) override {
    if (!list_) return;
    // Removing the current row makes Qt move to a neighbour, which the row handler would otherwise
    // take for the user's choice.
    QSignalBlocker block(list_);
    // takeItem hands the item over to the caller, so it must be deleted here.
    std::unique_ptr<QListWidgetItem> gone(list_->takeItem(at));
  }
  void widgetClear() override {
    if (!list_) return;
    QSignalBlocker block(list_);
    list_->clear();
  }
  void widgetSetItem(int at, const QString& t) override {
    if (list_ && list_->item(at)) list_->item(at)->setText(t);
  }
  void widgetSelect(LONG i) override {
    if (!list_) return;
    QSignalBlocker block(list_);
    if (i < 0) list_->clearSelection();
    else list_->setCurrentRow(static_cast<int>(i));
  }

 private:
  QPointer<QListWidget> list_;
};

}  // namespace

WindowPtr makeComboBox() { return std::make_shared<ComboWindow>(); }
WindowPtr makeListBox() { return std::make_shared<ListBoxWindow>(); }

}  // namespace pm::detail
