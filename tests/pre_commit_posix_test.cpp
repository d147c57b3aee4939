// The project's hook for the pre-commit framework (.pre-commit-hooks.yaml),
// run by Debian's pre-commit, offline, in throwaway git repositories: tried
// from a repository of its own (try-repo), and installed as the README shows
// both ways of adding it, then met by a real git commit. A commit with a
// finding in a .pp file is stopped and shows it, clean .dpr and .pas files
// pass, a file of no Pascal name is not looked at, and nothing is written
// into the repository.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/program_runner_testutil.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// pre-commit and git with a home of their own (nothing of the user's, no
// cache shared), ventrix-batch on the PATH as an installed one would be.
std::string Environment(const std::string& scratch) {
  const std::string program = fs::path(VENTRIX_BATCH_BINARY).parent_path().string();
  return "HOME='" + scratch + "/home' PRE_COMMIT_HOME='" + scratch +
         "/home/cache' XDG_CACHE_HOME='" + scratch + "/home/cache' " +
         "GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org " +
         "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org PATH='" + program + ":" +
         std::getenv("PATH") + "' ";
}

ShellRun In(const std::string& dir, const std::string& scratch, const std::string& words) {
  return RunShell("cd '" + dir + "' && " + Environment(scratch) + words);
}

// The working tree's files and their bytes, .git left out.
std::map<std::string, std::string> WorkingTree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto entry = fs::recursive_directory_iterator(dir); entry != fs::end(entry); ++entry) {
    if (entry->path().filename() == ".git") {
      entry.disable_recursion_pending();
      continue;
    }
    files[fs::relative(entry->path(), dir).string()] =
        entry->is_directory() ? "/" : ReadWholeFile(entry->path().string());
  }
  return files;
}

// A git repository holding the hook file as it stands in the project.
std::string HookRepository(const std::string& scratch) {
  const std::string hooks = scratch + "/hooks";
  fs::create_directories(hooks);
  WriteWholeFile(hooks + "/.pre-commit-hooks.yaml",
                 ReadWholeFile(VENTRIX_SOURCE_DIR "/.pre-commit-hooks.yaml"));
  const ShellRun made = In(hooks, scratch, "git init -q && git add . && git commit -q -m hooks");
  EXPECT_EQ(made.status, 0) << made.output;
  return hooks;
}

const char kUnbalanced[] = "PROGRAM bad;\nBEGIN\n  s := 'open;\nEND.\n";
const char kClean[] = "BEGIN\n  IF a > b THEN x := 1;\nEND.\n";
const char kFinding[] = "bad.pp(3,8) Warning: Error with single inverted commas";

// A project with a finding in bad.pp, clean Pascal sources whose names'
// letters come in both cases, and a text that is none (with a quote left
// open that ventrix-batch, handed it, would report).
std::string Project(const std::string& scratch, const std::string& name) {
  const std::string project = scratch + "/" + name;
  fs::create_directories(project + "/src");
  WriteWholeFile(project + "/bad.pp", kUnbalanced);
  WriteWholeFile(project + "/src/Main.DPR", kClean);
  WriteWholeFile(project + "/src/unit1.pas", kClean);
  WriteWholeFile(project + "/src/Unit2.Inc", kClean);
  WriteWholeFile(project + "/notes.txt", "it's\n");
  const ShellRun made = In(project, scratch, "git init -q && git add .");
  EXPECT_EQ(made.status, 0) << made.output;
  return project;
}

// The YAML block of the README that begins with the given line.
std::string ReadmeBlock(const std::string& begins) {
  const std::string readme = ReadWholeFile(VENTRIX_SOURCE_DIR "/README.md");
  const size_t start = readme.find("```yaml\n" + begins);
  if (start == std::string::npos) return "";
  const size_t body = start + 8;
  return readme.substr(body, readme.find("```", body) - body);
}

// The text with what follows "key: " on its first line that has it made value.
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
  const size_t at = text.find(key + ": ");
  if (at == std::string::npos) return text;
  const size_t from = at + key.size() + 2;
  return text.replace(from, text.find('\n', from) - from, value);
}

bool PreCommitMissing() { return RunShell("pre-commit --version").status != 0; }

TEST(PreCommitTest, TriedFromItsRepositoryTheHookStopsAFinding) {
  if (PreCommitMissing()) SKIP_OR_FAIL_WITHOUT_TOOL("pre-commit is not installed");
  const std::string scratch = MakeScratchDirectory();
  const std::string hooks = HookRepository(scratch);
  const std::string project = Project(scratch, "project");
  const std::map<std::string, std::string> before = WorkingTree(project);
  ShellRun run = In(project, scratch, "pre-commit try-repo '" + hooks + "' ventrix --verbose");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("ventrix....."));
  EXPECT_THAT(run.output, HasSubstr("Failed"));
  EXPECT_THAT(run.output, HasSubstr(kFinding));
  // Only the Pascal sources are handed over: the text's quote is not told.
  EXPECT_THAT(run.output, Not(HasSubstr("notes.txt")));
  EXPECT_EQ(WorkingTree(project), before);

  // Without the finding, it passes.
  ASSERT_EQ(In(project, scratch, "git rm -q --cached bad.pp && rm bad.pp").status, 0);
  run = In(project, scratch, "pre-commit try-repo '" + hooks + "' ventrix --verbose");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Passed"));
  EXPECT_THAT(run.output, Not(HasSubstr("Warning")));
  fs::remove_all(scratch);
}

// Each way the README adds the hook, installed; then git commit itself.
TEST(PreCommitTest, InstalledAsTheReadmeShowsItStopsACommitWithAFinding) {
  if (PreCommitMissing()) SKIP_OR_FAIL_WITHOUT_TOOL("pre-commit is not installed");
  const std::string local = ReadmeBlock("repos:\n  - repo: local\n");
  const std::string remote = ReadmeBlock("repos:\n  - repo: /");
  ASSERT_THAT(local, HasSubstr("entry: ventrix-batch --check"));
  ASSERT_THAT(remote, HasSubstr("rev: "));
  const std::string scratch = MakeScratchDirectory();
  const std::string hooks = HookRepository(scratch);
  const ShellRun head = In(hooks, scratch, "git rev-parse HEAD");
  ASSERT_EQ(head.status, 0);
  const std::string commit = head.output.substr(0, head.output.find('\n'));
  // The repository and the commit the README leaves to the user.
  const std::string fromHooks = WithValue(WithValue(remote, "repo", hooks), "rev", commit);
  struct Way {
    const char* title;
    std::string config;
  };
  for (const Way& way :
       {Way{"a local hook", local}, Way{"this repository at a commit", fromHooks}}) {
    SCOPED_TRACE(way.title);
    const std::string project = Project(scratch, way.title[0] == 'a' ? "local" : "remote");
    WriteWholeFile(project + "/.pre-commit-config.yaml", way.config);
    ASSERT_EQ(In(project, scratch, "git add .pre-commit-config.yaml && pre-commit install").status,
              0);
    const std::map<std::string, std::string> before = WorkingTree(project);
    ShellRun run = In(project, scratch, "git commit -q -m first");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(kFinding));
    EXPECT_THAT(run.output, Not(HasSubstr("notes.txt")));
    EXPECT_NE(In(project, scratch, "git rev-parse -q --verify HEAD").status, 0)
        << "the commit was made";
    EXPECT_EQ(WorkingTree(project), before);

    // bad.pp left out of the commit: the clean sources pass, the commit is made.
    ASSERT_EQ(In(project, scratch, "git rm -q --cached bad.pp").status, 0);
    run = In(project, scratch, "git commit -q -m clean");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Passed"));
    EXPECT_EQ(In(project, scratch, "git rev-parse -q --verify HEAD").status, 0);
    EXPECT_EQ(WorkingTree(project), before);
    // Nothing the commit did not have, bad.pp aside.
    const ShellRun status = In(project, scratch, "git status --porcelain --ignored");
    EXPECT_EQ(status.output, "?? bad.pp\n");
  }
  fs::remove_all(scratch);
}

}  // namespace
