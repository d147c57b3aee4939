/*
 * Checks the output names of sources made by hand, and the search for two sources whose files land
 * in one place. The search is given its places as plain strings, so neither test needs a folder
 * table.
 */
#include "batch/output_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets just the two fields MapOutputNames reads; folder and root stay -1, as the names do not
// depend on them.
FoundSource Found(const std::string& path, const std::string& relative) {
  FoundSource source;
  source.path = path;
  source.relative = relative;
  return source;
}

TEST(OutputMappingTest, NamesTheFilesAsTheInteractiveProgramDoesForTheWholeName) {
  // Without an output folder the path counts, with one the relative name: "../x/a.pas" under "o/"
  // gives "o/A.PAS.GRA", the slash not doubled.
  const struct {
    FoundSource source;
    std::string outputFolder;
    std::string graphics, expanded, stripped;
    bool graphicsInput;
  } cases[] = {
      {Found("fat.pp", "fat.pp"), "", "FAT.PP.GRA", "FAT.PP.EXP", "FAT.PP.STR", false},
      {Found("src/lcl/Forms.pas", "lcl/Forms.pas"), "", "src/lcl/FORMS.PAS.GRA",
       "src/lcl/FORMS.PAS.EXP", "src/lcl/FORMS.PAS.STR", false},
      {Found("src/lcl/forms.pas", "lcl/forms.pas"), "out", "out/lcl/FORMS.PAS.GRA",
       "out/lcl/FORMS.PAS.EXP", "out/lcl/FORMS.PAS.STR", false},
      {Found("../x/a.pas", "a.pas"), "o/", "o/A.PAS.GRA", "o/A.PAS.EXP", "o/A.PAS.STR", false},
      {Found("demo.gra", "demo.gra"), "", "DEMO.GRA.GRA", "DEMO.GRA.EXP", "DEMO.GRA.STR", true},
  };
  for (const auto& c : cases) {
    const SourceOutputs outputs = MapOutputNames(c.source, c.outputFolder);
    EXPECT_EQ(outputs.graphicsName, c.graphics) << c.source.path;
    EXPECT_EQ(outputs.expandedName, c.expanded) << c.source.path;
    EXPECT_EQ(outputs.strippedName, c.stripped) << c.source.path;
    EXPECT_EQ(outputs.pageName, c.graphics.substr(0, c.graphics.size() - 4) + ".HTML")
        << c.source.path;
    EXPECT_EQ(outputs.graphicsInput, c.graphicsInput) << c.source.path;
  }
}

TEST(OutputMappingTest, FindsTheFirstTwoSourcesWhoseFilesLandInOnePlace) {
  // The scan stops at index 4, which repeats 2, before 5 can repeat 0; the empty places never
  // match each other.
  std::vector<std::string> places = {"1:2/A.PAS", "", "1:3/B.PP", "", "1:3/B.PP", "1:2/A.PAS"};
  size_t first = 9, second = 9;
  ASSERT_TRUE(FindOutputClash(places, first, second));
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 4u);
  places[4] = "1:4/B.PP";
  ASSERT_TRUE(FindOutputClash(places, first, second));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 5u);
  places.pop_back();
  // Entries that are no sources land nowhere.
  EXPECT_FALSE(FindOutputClash(places, first, second));
}

}  // namespace
