// What the library carries for its hosts: the templates they load by id and the entry text.
#include <cstring>

#include "pages_fixture.h"
#include "pm/dialog.h"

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
