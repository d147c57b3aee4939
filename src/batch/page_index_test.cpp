#include "batch/page_index.h"

#include <gtest/gtest.h>

namespace {

TEST(PageIndexTest, LinksEachPageByItsPathBelowTheFolderEscaped) {
  EXPECT_EQ(PageIndexName("out"), "out/index.html");
  EXPECT_EQ(PageIndexName("out/"), "out/index.html");
  EXPECT_EQ(PageLink("out/lcl/FORMS.PAS.HTML", "out"), "lcl/FORMS.PAS.HTML");
  EXPECT_EQ(PageLink("out/A.PAS.HTML", "out/"), "A.PAS.HTML");
  // Bytes a link would take otherwise: a blank, #, ?, %, quotes, a byte
  // that is not ASCII.
  EXPECT_EQ(PageLink("o/a b#?%\"'\xC3\xA9.PAS.HTML", "o"), "a%20b%23%3F%25%22%27%C3%A9.PAS.HTML");
  EXPECT_EQ(PageLink("o\\sub\\X.PAS.HTML", "o\\"), "sub/X.PAS.HTML");
}

}  // namespace
