// Help windows over help libraries of ours.
#include "pm/help.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>

#include <cstdlib>
#include <map>

#include "core.h"
#include "os2/dos.h"

namespace pm::detail {

namespace {

// Searches by language first, then directory, spelling and extension, so a Japanese edition in the
// last directory beats a plain one in the first. For GUIDE.HLP each directory is tried for
// guide.html, guide.htm and guide.md, then the same with GUIDE. An empty result means nothing was
// found.
std::string findLibrary(const std::string& name) {
  const QFileInfo given(QString::fromStdString(name));
  const QString base = given.completeBaseName();
  std::vector<QString> dirs;
  // Only a name with a slash brings its own directory; for a bare name absolutePath would give the
  // current directory.
  if (name.find('/') != std::string::npos) dirs.push_back(given.absolutePath());
  if (const char* lp = std::getenv("LIBPATH"))
    for (const QString& d : QString::fromLocal8Bit(lp).split(u':', Qt::SkipEmptyParts)) dirs.push_back(d);
  dirs.push_back(QString::fromLocal8Bit(os2::moduleDirectory()));
  // Under a Japanese code page the Japanese edition of a library (NAME.ja.html) comes first.
  std::vector<QString> languages;
  if (os2::japaneseCodePageInUse()) languages.push_back(QStringLiteral(".ja"));
  languages.push_back(QString());
  for (const QString& language : languages)
    for (const QString& dir : dirs)
      for (const QString& stem : {base.toLower(), base, base.toUpper()})
        for (const char* ext : {".html", ".htm", ".md"}) {
          const QString path = dir + u'/' + stem + language + QString::fromLatin1(ext);
          if (QFileInfo(path).isFile()) return path.toStdString();
        }
  return {};
}

std::map<HWND, HWND>& associations() {  // application window -> help instance; window thread
  static std::map<HWND, HWND> a;
  return a;
}

// The top-level widget of a window the help instance is given to, or null.
QWidget* ownerWidget(HWND help) {
  // One instance may serve several windows; the first in handle order that still has a widget is
  // taken.
  for (const auto& [app, h] : associations())
    if (h == help)
      if (WindowPtr w = findWindow(app); w && w->widget()) return w->widget()->window();
  return nullptr;
}

class HelpWindow final : public Window {
 public:
  HelpWindow(std::string library, std::string document) : Window("help"), library_(std::move(library)), document_(std::move(document)) {}

  void createWidget(QWidget* parentWidget) override {
    auto* b = qtChild<QTextBrowser>(parentWidget);
    browser_ = b;
    // Links to outside addresses are not handed to the system's browser.
    b->setOpenExternalLinks(false);
    // Relative links and pictures in the document are looked up beside the library file.
    b->setSearchPaths({QFileInfo(QString::fromStdString(library_)).absolutePath()});
    b->resize(560, 480);
    adoptWidget(b, parentWidget);
  }
  void applyText() override {
    if (browser_) browser_->setWindowTitle(toQString(text));
  }
  MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      case HM_HELP_CONTENTS:
      case HM_DISPLAY_HELP:
        // Both messages show the whole document from its start; the parameters, and so any topic
        // asked for, are not used.
        showContents();
        return nullptr;
      default:
        return Window::classMessage(msg, mp1, mp2);
    }
  }
  void describe(JsonFields& out) const override { out.add("library", library_); }

  void showContents() {
    if (!browser_) return;
    // The length test keeps the subtraction from wrapping below zero. Lower case is enough,
    // because findLibrary builds the path with its own extensions.
    if (library_.size() > 3 && library_.compare(library_.size() - 3, 3, ".md") == 0)
      browser_->setMarkdown(toQString(document_));
    else
      browser_->setHtml(toQString(document_));
    browser_->moveCursor(QTextCursor::Start);
    // Over the middle of the window it helps with: without a window manager nothing else would
    // place it, and it would open over a corner of the notebook.
    if (QWidget* over = ownerWidget(hwnd); over && !browser_->isVisible()) {
      QRect r = browser_->frameGeometry();
      r.moveCenter(over->frameGeometry().center());
      // Keeps the title and top left corner on the screen: over a window centred at x 200, a help
      // window 560 wide would start at about -80 and is moved to 0.
      browser_->move(std::max(0, r.x()), std::max(0, r.y()));
    }
    // Kept in step with show(), because the window's description reads visibility from the style.
    style |= WS_VISIBLE;
    browser_->show();
    browser_->raise();
  }

 private:
  std::string library_;
  std::string document_;
  // Becomes null by itself when Qt destroys the browser, hence the tests before each use.
  QPointer<QTextBrowser> browser_;
};

}  // namespace

}  // namespace pm::detail

using namespace pm::detail;

HWND WinCreateHelpInstance(HAB, PHELPINIT p) {
  if (!p) return NULLHANDLE;
  const std::string library = findLibrary(p->pszHelpLibraryName ? p->pszHelpLibraryName : "");
  std::string document;
  if (!library.empty()) {
    QFile f(QString::fromStdString(library));
    if (f.open(QIODevice::ReadOnly)) document = f.readAll().toStdString();
  }
  // A library that is not found, cannot be opened or is empty ends the same way, with
  // HMERR_NO_LIBRARY.
  if (document.empty()) {
    p->ulReturnCode = HMERR_NO_LIBRARY;
    return NULLHANDLE;
  }
  const std::string title = toUtf8(p->pszHelpWindowTitle);
  // The file was read on the caller's thread; only the making of the window has to happen on the
  // window thread.
  const HWND h = onWindowThreadDo([&]() -> HWND {
    auto w = std::make_shared<HelpWindow>(library, document);
    return createWindow(w, HWND_DESKTOP, NULLHANDLE, 0, 0, pm::PixelRect{40, 40, 560, 480}, title.c_str());
  }, HWND{NULLHANDLE});
  p->ulReturnCode = h ? 0 : HMERR_NO_LIBRARY;
  return h;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
  onWindowThreadDo([&] {
    // The associations go before the window does, so no application is left pointing at a
    // destroyed instance. Erasing returns the next iterator, which keeps the walk valid.
    for (auto it = associations().begin(); it != associations().end();)
      it = it->second == hwndHelpInstance ? associations().erase(it) : std::next(it);
    return true;
  }, false);
  return WinDestroyWindow(hwndHelpInstance);
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
  return onWindowThreadDo([&]() -> BOOL {
    WindowPtr app = findWindow(hwndApp);
    if (!app || !app->alive) return FALSE;
    // A null instance removes the association, and succeeds even if there was none.
    if (hwndHelpInstance == NULLHANDLE) {
      associations().erase(hwndApp);
      return TRUE;
    }
    WindowPtr help = findWindow(hwndHelpInstance);
    // The class name is tested so that the handle of an ordinary window cannot be associated as
    // help.
    if (!help || help->className != "help") return FALSE;
    associations()[hwndApp] = hwndHelpInstance;
    return TRUE;
  }, BOOL{FALSE});
}

HWND WinQueryHelpInstance(HWND hwndApp) {
  return onWindowThreadDo([&]() -> HWND {
    for (HWND h = hwndApp; h && h != HWND_DESKTOP;) {
      // An association whose help window is gone is passed over and the search goes on upwards.
      if (auto it = associations().find(h); it != associations().end() && findWindow(it->second)) return it->second;
      WindowPtr w = findWindow(h);
      if (!w) break;
      // Climbs through the owner where there is a real one, otherwise through the parent, so a
      // dialog without help of its own finds that of the frame that owns it.
      h = w->owner && w->owner != HWND_DESKTOP ? w->owner : w->parent;
    }
    return NULLHANDLE;
  }, HWND{NULLHANDLE});
}
