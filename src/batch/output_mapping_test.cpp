#include "batch/output_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OutputMappingTest, NamesTheFilesAsTheInteractiveProgramDoesForTheWholeName) {
  const struct {
    FoundSource source;
    std::string outputFolder;
    std::string graphics, expanded, stripped, folder;
    bool graphicsInput;
  } cases[] = {
      {{"fat.pp", "fat.pp", 0, {}}, "", "FAT.PP.GRA", "FAT.PP.EXP", "FAT.PP.STR", "", false},
      {{"src/lcl/Forms.pas", "lcl/Forms.pas", 0, {}},
       "",
       "src/lcl/FORMS.PAS.GRA",
       "src/lcl/FORMS.PAS.EXP",
       "src/lcl/FORMS.PAS.STR",
       "",
       false},
      {{"src/lcl/forms.pas", "lcl/forms.pas", 0, {}},
       "out",
       "out/lcl/FORMS.PAS.GRA",
       "out/lcl/FORMS.PAS.EXP",
       "out/lcl/FORMS.PAS.STR",
       "out/lcl",
       false},
      {{"../x/a.pas", "a.pas", 0, {}},
       "o/",
       "o/A.PAS.GRA",
       "o/A.PAS.EXP",
       "o/A.PAS.STR",
       "o",
       false},
      {{"demo.gra", "demo.gra", 0, {}},
       "",
       "DEMO.GRA.GRA",
       "DEMO.GRA.EXP",
       "DEMO.GRA.STR",
       "",
       true},
  };
  for (const auto& c : cases) {
    const SourceOutputs outputs = MapOutputNames(c.source, c.outputFolder);
    EXPECT_EQ(outputs.graphicsName, c.graphics) << c.source.path;
    EXPECT_EQ(outputs.expandedName, c.expanded) << c.source.path;
    EXPECT_EQ(outputs.strippedName, c.stripped) << c.source.path;
    EXPECT_EQ(outputs.pageName, c.graphics.substr(0, c.graphics.size() - 4) + ".HTML")
        << c.source.path;
    EXPECT_EQ(outputs.folder, c.folder) << c.source.path;
    EXPECT_EQ(outputs.graphicsInput, c.graphicsInput) << c.source.path;
  }
}

TEST(OutputMappingTest, FindsTheFirstTwoSourcesThatWouldWriteTheSameFiles) {
  std::vector<SourceOutputs> outputs;
  for (const char* path : {"a.pas", "src/b.pp", "src/B.PP", "A.PAS"})
    outputs.push_back(MapOutputNames({path, path, 0, {}}, ""));
  size_t first = 9, second = 9;
  ASSERT_TRUE(FindOutputClash(outputs, first, second));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  outputs.erase(outputs.begin() + 2);
  ASSERT_TRUE(FindOutputClash(outputs, first, second));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 2u);
  outputs.pop_back();
  EXPECT_FALSE(FindOutputClash(outputs, first, second));
}

}  // namespace
