/*
 * Checks how the entered source and output names become the names a run uses. The source name goes
 * through StripDirectory first and its result into DeriveOutputNames, which tells a graphics
 * source by its extension and builds three names from the output name. The tables cover folders,
 * repeated dots and empty names, and the last test adapts its expectations to the system's path
 * separators.
 */
#include "naming/output_naming.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/path_names.h"

namespace {

// A source name as entered, what is left after stripping, and whether that remainder counts as a
// graphics file.
struct StripCase {
  const char* entered;
  const char* reduced;
  bool graphics;
};

// Only the first four characters from the last dot are compared, so ".GRAF" passes as graphics,
// while "demo.gra." fails because its last dot has nothing after it.
TEST(OutputNamingTest, StripDirectoryAndGraphicsTest) {
  const StripCase cases[] = {
      {"c:\\src\\demo.pas", "DEMO.PAS", false},
      {"A:DEMO.GRA", "DEMO.GRA", true},
      {"demo.gra", "DEMO.GRA", true},
      {"demo", "DEMO", false},
      {"DEMO.GRAF", "DEMO.GRAF", true},
      {"src/old/prog.pas", "PROG.PAS", false},
      {"dir.gra/prog.pas", "PROG.PAS", false},
      {".gra", ".GRA", false},  // the dot is looked for from the second character on
      {"", "", false},
      // The last dot tells, whatever dots come before it.
      {"calc.grammar.pas", "CALC.GRAMMAR.PAS", false},
      {"my.v2.gra", "MY.V2.GRA", true},
      {"a.b.gra", "A.B.GRA", true},
      {"src/old.gra/x.gra.pas", "X.GRA.PAS", false},
      {"unit.GRA.bak", "UNIT.GRA.BAK", false},
      {"prog.pas.Graf", "PROG.PAS.GRAF", true},
      {".hidden.gra", ".HIDDEN.GRA", true},
      {".gra.pas", ".GRA.PAS", false},
      {"demo.gra.", "DEMO.GRA.", false},
      {"x.", "X.", false},
  };
  for (const StripCase& c : cases) {
    std::string name = c.entered;
    // Stripping comes first, as in "dir.gra/prog.pas", where it removes the folder and its dot
    // before the extension is looked at.
    StripDirectory(name);
    EXPECT_EQ(name, c.reduced) << c.entered;
    std::string output = "out", expanded, graphics;
    EXPECT_EQ(DeriveOutputNames(name, output, expanded, graphics), c.graphics) << c.entered;
  }
}

struct DeriveCase {
  const char* output;
  const char* stripped;
  const char* expanded;
  const char* graphics;
};

// The endings are appended and never replace an extension, so "x.y" becomes "X.Y.STR". The output
// argument is both input and result: it holds the bare name on entry and the ".STR" name
// afterwards.
TEST(OutputNamingTest, DeriveOutputNames) {
  const DeriveCase cases[] = {
      {"out", "OUT.STR", "OUT.EXP", "OUT.GRA"},
      {"", ".STR", ".EXP", ".GRA"},
      {"out/demo", "out/DEMO.STR", "out/DEMO.EXP", "out/DEMO.GRA"},
      {"My Dir/sub/x.y", "My Dir/sub/X.Y.STR", "My Dir/sub/X.Y.EXP", "My Dir/sub/X.Y.GRA"},
      {"a-very-long-output-base-name", "A-VERY-LONG-OUTPUT-BASE-NAME.STR",
       "A-VERY-LONG-OUTPUT-BASE-NAME.EXP", "A-VERY-LONG-OUTPUT-BASE-NAME.GRA"},
  };
  for (const DeriveCase& c : cases) {
    std::string output = c.output, expanded, graphics;
    DeriveOutputNames("DEMO.PAS", output, expanded, graphics);
    EXPECT_EQ(output, c.stripped);
    EXPECT_EQ(expanded, c.expanded);
    EXPECT_EQ(graphics, c.graphics);
  }
}

// The folder stays as typed up to the system's last separator: on Windows
// a backslash or a drive's colon ends it too, elsewhere they are part of the
// name.
TEST(OutputNamingTest, TheFolderEndsAtTheSystemsSeparator) {
  // A backslash among the separators serves as the sign of Windows, so the expectations follow the
  // same function that the code under test consults.
  const bool windows = PathSeparators().find('\\') != std::string_view::npos;
  const DeriveCase cases[] = {
      {"SubDir\\wdemo", windows ? "SubDir\\WDEMO.STR" : "SUBDIR\\WDEMO.STR",
       windows ? "SubDir\\WDEMO.EXP" : "SUBDIR\\WDEMO.EXP",
       windows ? "SubDir\\WDEMO.GRA" : "SUBDIR\\WDEMO.GRA"},
      {"c:wdemo", windows ? "c:WDEMO.STR" : "C:WDEMO.STR", windows ? "c:WDEMO.EXP" : "C:WDEMO.EXP",
       windows ? "c:WDEMO.GRA" : "C:WDEMO.GRA"},
      {"SubDir/wdemo2", "SubDir/WDEMO2.STR", "SubDir/WDEMO2.EXP", "SubDir/WDEMO2.GRA"},
  };
  for (const DeriveCase& c : cases) {
    std::string output = c.output, expanded, graphics;
    DeriveOutputNames("DEMO.PAS", output, expanded, graphics);
    EXPECT_EQ(output, c.stripped);
    EXPECT_EQ(expanded, c.expanded);
    EXPECT_EQ(graphics, c.graphics);
  }
}

}  // namespace
