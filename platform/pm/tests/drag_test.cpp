// Files dropped on a dialog: container and target names in order, the answer to drag-over,
// and a move answered to the source as a copy.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "fixture.h"
#include "pm/drg.h"

using namespace testdlg;

namespace {

USHORT answerIndicator = DOR_DROP;
USHORT seenOperation = 0;
USHORT answerOperation = DO_MOVE;
USHORT droppedOperation = 0;
ULONG seenItems = 0;
std::vector<std::string> dropped;
bool verified = false;

std::string str(HSTR h) {
  char buf[300];
  DrgQueryStrName(h, sizeof buf, buf);
  return buf;
}

MRESULT EXPENTRY DropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* di = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
  switch (msg) {
    case DM_DRAGOVER:
      if (!DrgAccessDraginfo(di)) return MRFROM2SHORT(DOR_NODROP, 0);
      seenOperation = di->usOperation;
      seenItems = DrgQueryDragitemCount(di);
      verified = DrgVerifyRMF(DrgQueryDragitemPtr(di, 0), "DRM_OS2FILE", "DRF_UNKNOWN");
      return MRFROM2SHORT(answerIndicator, answerOperation);
    case DM_DROP: {
      DrgAccessDraginfo(di);
      droppedOperation = di->usOperation;
      for (ULONG i = 0; i < DrgQueryDragitemCount(di); ++i) {
        const PDRAGITEM it = DrgQueryDragitemPtr(di, i);
        dropped.push_back(str(it->hstrContainerName) + str(it->hstrTargetName));
      }
      return nullptr;
    }
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

class DragTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    dropped.clear();
    answerIndicator = DOR_DROP;
    answerOperation = DO_MOVE;
    droppedOperation = 0;
    dlg = WinLoadSecondaryWindow(HWND_DESKTOP, HWND_DESKTOP, DropProc, hmod, kDialogId, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    pump();
    mime.setUrls({QUrl::fromLocalFile("/music/in a dir/one.pcm"), QUrl("https://example.invalid/x.wav"),
                  QUrl::fromLocalFile("/tmp/two.WAV")});
  }
  void TearDown() override {
    WinDestroyWindow(dlg);
    PmFixture::TearDown();
  }
  // Drags over the point (a filled rectangle: statics do not take drops) and drops.
  bool dragAndDrop(Qt::KeyboardModifiers keys, Qt::DropAction* action) {
    QWidget* w = pm::widgetOf(dlg);
    const QPoint at = pm::widgetOf(WinWindowFromID(dlg, kFilledRect))->geometry().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    *action = enter.dropAction();
    QDropEvent drop(QPointF(at), offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(w, &drop);
    *action = drop.dropAction();
    return drop.isAccepted();
  }
  QMimeData mime;
  HWND dlg = NULLHANDLE;
};

TEST_F(DragTest, DroppedFilesArriveInOrderAsCopies) {
  Qt::DropAction action = Qt::IgnoreAction;
  ASSERT_TRUE(dragAndDrop(Qt::NoModifier, &action));
  EXPECT_EQ(action, Qt::CopyAction);  // the page said move; the source is told copy
  EXPECT_EQ(seenOperation, DO_DEFAULT);
  EXPECT_EQ(seenItems, 2u);  // local files only
  EXPECT_TRUE(verified);
  EXPECT_EQ(dropped, (std::vector<std::string>{"/music/in a dir/one.pcm", "/tmp/two.WAV"}));
}

TEST_F(DragTest, OperationFollowsTheKeysAndARefusalIsNotAccepted) {
  Qt::DropAction action = Qt::IgnoreAction;
  dragAndDrop(Qt::ShiftModifier, &action);
  EXPECT_EQ(seenOperation, DO_MOVE);
  dragAndDrop(Qt::ControlModifier, &action);
  EXPECT_EQ(seenOperation, DO_COPY);
  dropped.clear();
  answerIndicator = DOR_NEVERDROP;
  EXPECT_FALSE(dragAndDrop(Qt::NoModifier, &action));
  EXPECT_TRUE(dropped.empty());
  // A record from a drag that has ended is refused.
  DRAGINFO stale{};
  EXPECT_FALSE(DrgAccessDraginfo(&stale));
  EXPECT_EQ(DrgQueryDragitemCount(&stale), 0u);
}

// The drop of a drag without modifier keys carries the operation the target asked for; one
// the user chose with a key keeps it.
TEST_F(DragTest, ADefaultDropCarriesTheAnsweredOperation) {
  struct Case {
    Qt::KeyboardModifiers keys;
    USHORT answer;
    USHORT dropped;
  };
  const Case cases[] = {
      {Qt::NoModifier, DO_MOVE, DO_MOVE},
      {Qt::NoModifier, DO_COPY, DO_COPY},
      {Qt::ControlModifier, DO_MOVE, DO_COPY},
      {Qt::ShiftModifier, DO_COPY, DO_MOVE},
  };
  for (const Case& c : cases) {
    answerOperation = c.answer;
    Qt::DropAction action = Qt::IgnoreAction;
    ASSERT_TRUE(dragAndDrop(c.keys, &action));
    EXPECT_EQ(droppedOperation, c.dropped) << "keys " << c.keys.toInt() << " answer " << c.answer;
  }
}

}  // namespace
