// The file dialog: patterns in any letter case, the chosen path handed back, cancelling, and a
// path too long for the record refused rather than cut.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "pm/filedlg.h"
#include "testsupport/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(AnyCasePattern, MatchesWhateverTheCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.WAV", "take.wav", true},  {"*.WAV", "TAKE.WAV", true}, {"*.wav", "Take.Wav", true},
      {"*._AU", "x._au", true},     {"*.WAV", "take.wave", false}, {"*.S32", "a.s32", true},
      {"*.WAV", "take.pcm", false},
  };
  for (const Case& c : cases) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
        QString::fromStdString(pm::anyCasePattern(c.pattern))));
    EXPECT_EQ(re.match(QString::fromLatin1(c.name)).hasMatch(), c.match) << c.pattern << " " << c.name;
  }
}

class FileDlgTest : public PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    ASSERT_FALSE(dir.empty());
    for (const char* n : {"x.wav", "Y.WAV", "z.txt"}) std::ofstream(dir / n) << "data";
  }
  // Notes each folder the dialog's model has read in full. The model reads on a thread of its
  // own and reports on the window thread, so what it reports can be caught from the moment the
  // dialog shows, before the window thread runs anything else.
  class LoadWatch final : public QObject {
   public:
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show)
        if (auto* d = qobject_cast<QFileDialog*>(o))
          if (auto* model = d->findChild<QFileSystemModel*>())
            QObject::connect(model, &QFileSystemModel::directoryLoaded, this,
                             [this](const QString& path) { loaded << QFileInfo(path).canonicalFilePath(); });
      return false;
    }
    bool has(const fs::path& p) const { return loaded.contains(QFileInfo(QString::fromStdString(p.string())).canonicalFilePath()); }
    QStringList loaded;
  };

  // Opens the dialog and lets act() answer it once it is up.
  HWND run(FILEDLG& f, std::function<void(QFileDialog*)> act) {
    qApp->installEventFilter(&watch);
    // Waits for the dialog to come up, however long its set-up takes.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        poll.stop();
        act(d);
      }
    });
    poll.start();
    const HWND h = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &f);
    qApp->removeEventFilter(&watch);
    return h;
  }
  FILEDLG make(ULONG fl, const std::string& initial) {
    FILEDLG f{};
    f.cbSize = sizeof f;
    f.fl = fl;
    f.pszTitle = title;
    f.pszIType = types[0];
    f.papszITypeList = types;
    std::snprintf(f.szFullFile, sizeof f.szFullFile, "%s", initial.c_str());
    return f;
  }
  testsupport::ScratchDir scratch_{{}, "filedlg"};
  fs::path dir = scratch_.path();
  LoadWatch watch;
  char title[16] = "OPEN - test";
  char wav[16] = "WAV (*.WAV)";
  char txt[24] = "Text (*.TXT;*.DOC)";
  PSZ types[3] = {wav, txt, nullptr};
};

TEST_F(FileDlgTest, ListsByPatternInAnyCaseAndHandsBackTheChoice) {
  FILEDLG f = make(FDS_CENTER | FDS_FILTERUNION | FDS_OPEN_DIALOG | FDS_ENABLEFILELB, (dir / "*.WAV;*.PCM").string());
  int listed = -1;
  const HWND h = run(f, [&](QFileDialog* d) {
    // What the list shows once the folder is read, not whatever part of it has arrived.
    auto* view = d->findChild<QListView*>("listView");
    if (view && QTest::qWaitFor([&] { return watch.has(dir); }, 20000)) {
      // On a loaded machine the rows can still be arriving through the model's sorting and
      // filtering after the folder is reported read: take the count once it has settled.
      const auto rows = [&] { return view->model()->rowCount(view->rootIndex()); };
      for (int tries = 0; tries < 50; ++tries) {
        listed = rows();
        QTest::qWait(100);
        if (rows() == listed && listed > 0) break;
      }
    }
    // The user picks the file: it is selected and its name stands in the name field.
    d->selectFile(QString::fromStdString((dir / "Y.WAV").string()));
    if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText("Y.WAV");
    static_cast<QDialog*>(d)->accept();
    if (d->isVisible()) d->reject();
  });
  EXPECT_NE(h, NULLHANDLE);
  EXPECT_EQ(listed, 2);  // x.wav and Y.WAV, not z.txt
  EXPECT_EQ(f.lReturn, static_cast<LONG>(DID_OK));
  EXPECT_EQ(std::string(f.szFullFile), (dir / "Y.WAV").string());
}

TEST_F(FileDlgTest, CancelAndAPathTooLong) {
  FILEDLG f = make(FDS_SAVEAS_DIALOG, (dir / "*.wav").string());
  run(f, [](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(f.lReturn, static_cast<LONG>(DID_CANCEL));

  fs::path deep = dir;
  for (int i = 0; i < 3; ++i) deep /= std::string(90, 'd');
  fs::create_directories(deep);
  const fs::path longFile = deep / "long.wav";
  std::ofstream(longFile) << "data";
  ASSERT_GE(longFile.string().size(), CCHMAXPATH);
  FILEDLG g = make(FDS_OPEN_DIALOG, dir.string());
  run(g, [&](QFileDialog* d) {
    // The user goes down into the folder and picks the file there.
    d->setDirectory(QString::fromStdString(deep.string()));
    if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText("long.wav");
    static_cast<QDialog*>(d)->accept();
    if (d->isVisible()) d->reject();  // never leave the test hanging on a dialog
  });
  EXPECT_EQ(g.lReturn, static_cast<LONG>(DID_ERROR));
  EXPECT_EQ(g.lSRC, FDS_ERR_PATH_TOO_LONG);
  EXPECT_EQ(std::string(g.szFullFile), dir.string());  // left as it was
}

}  // namespace
