// The file dialog on Qt's own (non-native) dialog, so that its filters behave alike everywhere.
#include "pm/filedlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cctype>
#include <cstring>

#include "core.h"
#include "factory.h"
#include "os2/dos.h"

namespace pm {

// Runs the file dialog for a FILEDLG: its type entries and name patterns become Qt name filters,
// the dialog runs on the window thread, and the path and result are written back into the
// structure. The caller's texts are converted first on the calling thread, then the widget work
// happens in one call to the window thread. If that thread is not serving, the result is
// NULLHANDLE and the structure stays untouched.
std::string anyCasePattern(const std::string& pattern) {
  std::string out;
  // The unsigned type matters: std::isalpha is undefined for negative values, which bytes of UTF-8
  // text could otherwise give.
  for (unsigned char c : pattern) {
    // Each letter becomes a set of both cases, so "*.txt" turns into "*.[tT][xX][tT]"; other
    // characters stay as they are.
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace pm

namespace pm::detail {

namespace {

// Spaces around a part are trimmed and empty parts dropped, so "*.c; ;*.h" gives "*.c" and "*.h".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = s.find(sep, start);
    std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool isPattern(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The patterns of a type entry: those inside its last parentheses.
std::vector<std::string> typePatterns(const std::string& entry) {
  // "Text (new) (*.txt;*.doc)" gives "*.txt" and "*.doc". Parts without a wildcard are dropped, so
  // "Text (new)" alone gives none.
  const size_t close = entry.rfind(')');
  const size_t open = close == std::string::npos ? std::string::npos : entry.rfind('(', close);
  std::vector<std::string> out;
  if (open == std::string::npos) return out;
  for (const std::string& p : split(entry.substr(open + 1, close - open - 1), ';'))
    if (isPattern(p)) out.push_back(p);
  return out;
}

// A Qt filter that shows the entry's own text and matches its patterns in any letter case.
QString qtFilter(const std::string& label, const std::vector<std::string>& patterns) {
  std::string p;
  for (const std::string& pat : patterns) p += (p.empty() ? "" : " ") + anyCasePattern(pat);
  // Without patterns the filter matches everything instead of hiding all files.
  if (p.empty()) p = "*";
  return toQString(label + " (" + p + ")");
}

}  // namespace

}  // namespace pm::detail

using namespace pm::detail;

HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG f) {
  if (!f) return NULLHANDLE;
  // The length is bounded by the field, as the name may fill it without a terminator.
  const std::string initial = toUtf8(std::string(f->szFullFile, strnlen(f->szFullFile, sizeof f->szFullFile)).c_str());
  std::vector<std::string> types;
  // The list has no count; a null pointer ends it.
  if (f->papszITypeList)
    for (PSZ* t = f->papszITypeList; *t; ++t) types.push_back(toUtf8(*t));
  const std::string firstType = f->pszIType ? toUtf8(f->pszIType) : std::string();
  const std::string title = f->pszTitle ? toUtf8(f->pszTitle) : std::string();
  const std::string okText = f->pszOKButton ? toUtf8(f->pszOKButton) : std::string();
  return onWindowThreadDo([&]() -> HWND {
    QWidget* parent = nullptr;
    // The owner is tried before the parent, and the first with a widget lends its top-level
    // window.
    for (HWND h : {hwndOwner, hwndParent})
      if (WindowPtr w = findWindow(h); !parent && w && w->widget()) parent = w->widget()->window();
    QFileDialog dlg(parent, toQString(title));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    const bool save = f->fl & FDS_SAVEAS_DIALOG;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!okText.empty()) dlg.setLabelText(QFileDialog::Accept, toQString(okText));

    // The initial name: patterns to list by, or a file or folder to start at.
    std::vector<std::string> namePatterns;
    std::string start = initial;
    const size_t slash = initial.rfind('/');
    const std::string dirPart = slash == std::string::npos ? std::string() : initial.substr(0, slash + 1);
    const std::string namePart = slash == std::string::npos ? initial : initial.substr(slash + 1);
    if (isPattern(namePart)) {
      namePatterns = split(namePart, ';');
      start = dirPart;
    }
    if (!start.empty()) {
      const QFileInfo fi(toQString(start));
      if (fi.isDir()) dlg.setDirectory(fi.absoluteFilePath());
      else dlg.selectFile(toQString(start));
    }

    QStringList filters;
    QString chosen;
    for (const std::string& t : types) {
      std::vector<std::string> pats = typePatterns(t);
      // The typed patterns join every type under FDS_FILTERUNION, and otherwise only types that
      // bring none of their own.
      if ((f->fl & FDS_FILTERUNION) || pats.empty()) pats.insert(pats.end(), namePatterns.begin(), namePatterns.end());
      filters << qtFilter(t, pats);
      if (t == firstType) chosen = filters.back();
    }
    // Without types a single filter is built from the typed patterns, or "*" when there are none,
    // so filters.front() below has an element.
    if (filters.isEmpty()) filters << qtFilter(namePatterns.empty() ? "*" : namePart, namePatterns);
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(chosen.isEmpty() ? filters.front() : chosen);

    // A handle while the dialog is up, so that it is a window like the others.
    auto w = makeFrame();
    const HWND h = createWindow(w, HWND_DESKTOP, hwndOwner, 0, 0, pm::PixelRect{0, 0, 0, 0}, title.c_str());
    // exec() runs Qt's own loop and not WinGetMsg, so the count must be raised around it for
    // posted messages to be dispatched meanwhile.
    enterForeignModalLoop();
    const int r = dlg.exec();
    leaveForeignModalLoop();
    // The handle is destroyed before it is returned, so the caller can test it against NULLHANDLE
    // but not use it as a window.
    WinDestroyWindow(h);

    f->lSRC = 0;
    // Cancel is assumed first, and the outcomes below overwrite it.
    f->lReturn = DID_CANCEL;
    if (r == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
      const std::string path = fromQString(dlg.selectedFiles().front());
      // The terminator needs a byte too, so a path exactly as long as the field is refused;
      // szFullFile then keeps its old content.
      if (path.size() >= sizeof f->szFullFile) {
        f->lReturn = static_cast<LONG>(DID_ERROR);
        f->lSRC = FDS_ERR_PATH_TOO_LONG;
      } else {
        std::memcpy(f->szFullFile, path.c_str(), path.size() + 1);
        f->lReturn = DID_OK;
      }
    }
    return h;
  }, HWND{NULLHANDLE});
}
