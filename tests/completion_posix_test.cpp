// ventrix-batch's bash completion (doc/ventrix-batch.bash-completion) as bash
// runs it: bash-completion loaded and loading the script from its completions
// folder, in a folder of sources whose extensions come in every letter case.
// The table calls the completion with the words split as bash splits them; a
// few of its lines are also typed with Tab into a real bash in tmux, where
// readline quotes what it inserts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The words of a command line as bash hands them to a completion function:
// split at blanks outside quotes, and at each = outside quotes, since
// COMP_WORDBREAKS holds it (--checks=pa is "--checks" "=" "pa"). The words
// keep their quotes and backslashes; a line that ends in a blank ends in an
// empty word, the one being completed.
std::vector<std::string> SplitAsBash(const std::string& line) {
  std::vector<std::string> words(1);
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      words.back() += c;
    } else if (c == '\\' && i + 1 < line.size()) {
      words.back() += c;
      words.back() += line[++i];
    } else if (c == ' ') {
      if (!words.back().empty()) words.emplace_back();
    } else if (c == '=') {
      if (!words.back().empty()) words.emplace_back();
      words.back() = "=";
      words.emplace_back();
    } else {
      if (c == '\'' || c == '"') quote = c;
      words.back() += c;
    }
  }
  // The = just typed is the word being completed, not one before it.
  if (words.size() > 1 && words.back().empty() && words[words.size() - 2] == "=" &&
      line.back() == '=')
    words.pop_back();
  return words;
}

// A folder of files to complete: sources of each extension in some letter
// case, graphics files, names with a blank and with an =, files that are not
// sources, and two folders.
std::string MakeSourceFolder() {
  const std::string dir = MakeScratchDirectory();
  for (const char* name :
       {"x.Pas", "Y.PAS", "low.pp", "b.P", "c.Inc", "d.DPR", "e.Lpr", "f.dpk", "g.Gra",
        "my unit.pas", "a=b.pas", "--checks.pas", "notes.txt", "x.pas.bak"})
    WriteWholeFile(dir + "/" + name, "begin end.\n");
  RunShell("mkdir " + Quoted(dir + "/out dir") + " " + Quoted(dir + "/sub"));
  WriteWholeFile(dir + "/sub/Deep.Inc", "begin end.\n");
  WriteWholeFile(dir + "/sub/skip.o", "");
  return dir;
}

// Where bash-completion looks first for a command's completion
// (BASH_COMPLETION_USER_DIR/completions), holding the project's script.
std::string MakeCompletionsFolder() {
  const std::string dir = MakeScratchDirectory();
  RunShell("mkdir " + Quoted(dir + "/completions"));
  WriteWholeFile(dir + "/completions/ventrix-batch",
                 ReadWholeFile(VENTRIX_SOURCE_DIR "/doc/ventrix-batch.bash-completion"));
  return dir;
}

bool HaveBashCompletion() {
  return RunShell("command -v bash >/dev/null && test -r " + std::string(kBashCompletion)).status ==
         0;
}

struct CompletionCase {
  const char* typed;  // after "ventrix-batch ", up to the cursor
  std::vector<std::string> offered;
  const char* options;  // what the completion asked of compopt, " -o NAME" each
};

const CompletionCase kCases[] = {
    // The values of --checks, a comma list of the three after a comma.
    {"--checks=", {"all", "double", "none", "parentheses", "single"}, ""},
    {"--checks=pa", {"parentheses"}, ""},
    {"--checks=parentheses,s", {"parentheses,single"}, ""},
    {"--checks=single,", {"single,double", "single,parentheses"}, ""},
    {"--checks=none,", {}, ""},
    {"--checks d", {"double"}, ""},
    // The values of --stdout and --jobs.
    {"--stdout=", {"exp", "gra", "html", "str"}, ""},
    {"--stdout=h", {"html"}, ""},
    {"--jobs=", {"1", "16", "2", "4", "8"}, ""},
    {"-j ", {"1", "16", "2", "4", "8"}, ""},
    // Folders, and only folders, after --output= and -o.
    {"--output=", {"out dir", "sub"}, " -o filenames"},
    {"--output=ou", {"out dir"}, " -o filenames"},
    {"-o s", {"sub"}, " -o filenames"},
    {"-o 'out", {"out dir"}, " -o filenames"},
    // Any file after --stdin-name=.
    {"--stdin-name=n", {"notes.txt"}, " -o filenames"},
    // Paths: folders and the sources and graphics files in any letter case.
    {"",
     {"--checks.pas", "Y.PAS", "a=b.pas", "b.P", "c.Inc", "d.DPR", "e.Lpr", "f.dpk", "g.Gra",
      "low.pp", "my unit.pas", "out dir", "sub", "x.Pas"},
     " -o filenames"},
    {"x", {"x.Pas"}, " -o filenames"},
    {"my\\ u", {"my unit.pas"}, " -o filenames"},
    {"\"my u", {"my unit.pas"}, " -o filenames"},
    {"sub/", {"sub/Deep.Inc"}, " -o filenames"},
    {"--utf8 x", {"x.Pas"}, " -o filenames"},
    {"a=b", {"b.pas"}, " -o filenames"},  // only the piece after the = is replaced
    {"-- --ch", {"--checks.pas"}, " -o filenames"},
    // Options, those to come included; one that takes a value gets no blank.
    {"--std", {"--stdin-name=", "--stdout="}, ""},
    {"--che", {"--check", "--checks="}, ""},
    {"--checks", {"--checks="}, " -o nospace"},
    {"--h", {"--help", "--html"}, ""},
};

TEST(CompletionTest, OffersWhatTheWordLeavesOpenAsBashSplitsIt) {
  if (!HaveBashCompletion()) SKIP_OR_FAIL_WITHOUT_TOOL("bash-completion is not installed");
  const std::string sources = MakeSourceFolder();
  const std::string completions = MakeCompletionsFolder();
  // One bash for the table: bash-completion loads the script as it does on
  // the first Tab after the command, and each row calls the function it
  // registered. compopt works only while readline completes, so a function
  // of the same name notes what is asked of it.
  std::string script = "source " + std::string(kBashCompletion) +
                       "\n"
                       "_completion_loader ventrix-batch\n"
                       "registered=$(complete -p ventrix-batch) || exit 3\n"
                       "function=${registered#*-F }; function=${function%% *}\n"
                       "compopt() { options+=\" $*\"; }\n"
                       "cd " +
                       Quoted(sources) +
                       " || exit 3\n"
                       "row() {\n"
                       "  COMP_LINE=$1; COMP_POINT=${#1}; shift\n"
                       "  COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); options=''\n"
                       "  \"$function\" ventrix-batch \"${COMP_WORDS[COMP_CWORD]}\" "
                       "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                       "  printf '%s' \"$options\"; for r in \"${COMPREPLY[@]}\"; do printf "
                       "'\\t%s' \"$r\"; done; echo\n"
                       "}\n";
  for (const CompletionCase& row : kCases) {
    const std::string line = std::string("ventrix-batch ") + row.typed;
    script += "row " + Quoted(line);
    for (const std::string& word : SplitAsBash(line)) {
      script += ' ';
      script += Quoted(word);
    }
    script += '\n';
  }
  const std::string scriptPath = completions + "/table.bash";
  WriteWholeFile(scriptPath, script);
  ShellRun run = RunShell("BASH_COMPLETION_USER_DIR=" + Quoted(completions) + " bash " +
                          Quoted(scriptPath) + " 2>/dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines = SplitAt(run.output, '\n');
  ASSERT_EQ(lines.size(), std::size(kCases) + 1) << run.output;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::vector<std::string> fields = SplitAt(lines[i], '\t');
    const std::string options = fields[0];
    std::vector<std::string> offered(fields.begin() + 1, fields.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, kCases[i].offered) << "ventrix-batch " << kCases[i].typed;
    EXPECT_EQ(options, kCases[i].options) << "ventrix-batch " << kCases[i].typed;
  }
}

std::string Shell(const std::string& command) { return RunShell(command).output; }

struct TmuxSession {
  std::string socket;
  std::string Tmux(const std::string& args) const {
    return Shell("tmux -L " + socket + " " + args + " 2>&1");
  }
  // The last line that holds the prompt, without the blanks at its end.
  std::string PromptLine() const {
    std::vector<std::string> rows = SplitAt(Tmux("capture-pane -p -t s"), '\n');
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
      if (row->rfind("$ ", 0) == 0 || *row == "$") {
        std::string line = *row;
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
      }
    return "";
  }
  // Waits until the prompt's line reads so; false after about ten seconds.
  bool WaitForLine(const std::string& line) const {
    for (int i = 0; i < 200; ++i) {
      if (PromptLine() == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  ~TmuxSession() { Tmux("kill-server"); }
};

TEST(CompletionTest, TabInARealBashCompletesTheWordAsTyped) {
  if (!HaveBashCompletion()) SKIP_OR_FAIL_WITHOUT_TOOL("bash-completion is not installed");
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  const std::string sources = MakeSourceFolder();
  const std::string completions = MakeCompletionsFolder();
  WriteWholeFile(completions + "/bashrc",
                 "PS1='$ '\n"
                 "source " +
                     std::string(kBashCompletion) + "\n");
  TmuxSession tmux{"ventrix-completion-" + std::to_string(getpid())};
  tmux.Tmux("-f /dev/null new-session -d -s s -x 100 -y 10 -c " + Quoted(sources) + " " +
            Quoted("env INPUTRC=/dev/null BASH_COMPLETION_USER_DIR=" + Quoted(completions) +
                   " bash --noprofile --rcfile " + Quoted(completions + "/bashrc") + " -i"));
  ASSERT_TRUE(tmux.WaitForLine("$")) << tmux.Tmux("capture-pane -p -t s");
  // What is typed before Tab, and the line after it: readline quotes the
  // blank of a file's name and adds the slash of a folder.
  const std::pair<const char*, const char*> lines[] = {
      {"--checks=pa", "--checks=parentheses"},
      {"--checks=single,d", "--checks=single,double"},
      {"--stdout=ex", "--stdout=exp"},
      {"--output=ou", "--output=out\\ dir/"},
      {"my", "my\\ unit.pas"},
      {"e", "e.Lpr"},
  };
  for (const auto& [typed, completed] : lines) {
    tmux.Tmux("send-keys -t s -l " + Quoted(std::string("ventrix-batch ") + typed));
    tmux.Tmux("send-keys -t s Tab");
    EXPECT_TRUE(tmux.WaitForLine(std::string("$ ventrix-batch ") + completed))
        << typed << ":\n"
        << tmux.Tmux("capture-pane -p -t s");
    tmux.Tmux("send-keys -t s C-u");
    ASSERT_TRUE(tmux.WaitForLine("$")) << tmux.Tmux("capture-pane -p -t s");
  }
}

}  // namespace
