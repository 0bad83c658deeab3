// What the library carries for its hosts: the templates they load by id and the entry text.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "pm/dialog.h"
#include "tests/pages_fixture.h"

namespace {

using ResourcesTest = PagesFixture;

TEST_F(ResourcesTest, TemplatesAndEntryText) {
  struct Template {
    USHORT id;
    SHORT cx, cy;
  };
  constexpr Template templates[] = {
      {IDD_SETUP, 257, 183}, {IDD_SETUP_JA, 257, 184}, {IDD_PRODUCT, 257, 183}, {IDD_PRODUCT_JA, 257, 185}};
  for (const Template& t : templates) {
    const DLGTEMPLATE* d = WinQueryDlgTemplate(hmod, t.id);
    ASSERT_NE(d, nullptr) << t.id;
    EXPECT_EQ(d->cx, t.cx) << t.id;
    EXPECT_EQ(d->cy, t.cy) << t.id;
    // Pages have no frame controls of their own.
    EXPECT_EQ(d->flCreateFlags, 0u) << t.id;
  }

  ULONG cb = 0;
  const void* data = WinQueryResourceData(hmod, IDR_SETUP_ENTRY, &cb);
  ASSERT_NE(data, nullptr);
  constexpr char kEntry[] = "TELVASET,INSERTMMSETUPPAGE";
  ASSERT_EQ(cb, sizeof kEntry);
  EXPECT_EQ(std::memcmp(data, kEntry, sizeof kEntry), 0);
}

}  // namespace

namespace {

// The help library lies beside the module, where the window layer looks for it, in both
// languages, each opening with its contents.
TEST_F(ResourcesTest, HelpLibraryBesideTheModule) {
  const char* libpath = std::getenv("LIBPATH");
  ASSERT_NE(libpath, nullptr);
  const std::string dir = std::string(libpath).substr(0, std::string(libpath).find(':'));
  for (const char* name : {"TELVASET.html", "TELVASET.ja.html"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::filesystem::path(dir) / name);
    ASSERT_TRUE(in.good());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto contents = text.find("id=\"contents\"");
    ASSERT_NE(contents, std::string::npos);
    EXPECT_LT(contents, text.find("<h2", text.find("<h2") + 1));
  }
}

}  // namespace
