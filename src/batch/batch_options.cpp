/*
 * Turns the arguments of ventrix-batch into a BatchOptions and words the usage and version texts.
 * ParseBatchOptions walks the arguments once, left to right, hands values to the small parsers in
 * the unnamed namespace and stops with one complaint at the first argument it cannot take. Rules
 * that span several options wait for CheckStreams after the walk, so the order of the options does
 * not matter to them. Neither options nor complaint is cleared on entry: the caller passes a fresh
 * BatchOptions and an empty complaint.
 */
#include "batch/batch_options.h"

#include <charconv>
#include <string_view>
#include <utility>

#ifndef VENTRIX_VERSION
#error "VENTRIX_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// The words all and none count only as the whole list; inside a comma list they are unknown names,
// so "all,single" is refused. A refused list may leave checks partly set: "single,some" has turned
// singleCommas on before it fails.
bool ParseChecks(std::string_view list, BalanceSwitches& checks) {
  if (list == "all") {
    checks = {true, true, true};
    return true;
  }
  // Cleared first because the list names what is to run, while BatchOptions starts with all three
  // on: "single" must leave the other two off.
  checks = {false, false, false};
  if (list == "none") return true;
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "parentheses")
      checks.parenthesis = true;
    else if (name == "single")
      checks.singleCommas = true;
    else if (name == "double")
      checks.doubleCommas = true;
    else
      return false;
    if (comma == std::string_view::npos) return true;
    // After "single," the rest is empty, so the next round finds an empty name and refuses the
    // list. A name given twice just sets its switch again.
    list.remove_prefix(comma + 1);
  }
}

// The match is exact, letter case included, and file is written only on a match. kNone is not in
// the table, so no value can ask for it.
bool ParseStandardOutputFile(std::string_view name, StandardOutputFile& file) {
  constexpr std::pair<std::string_view, StandardOutputFile> kFiles[] = {
      {"gra", StandardOutputFile::kGraphics},
      {"exp", StandardOutputFile::kExpanded},
      {"str", StandardOutputFile::kStripped},
      {"html", StandardOutputFile::kPage},
  };
  for (const auto& [text, kind] : kFiles) {
    if (name == text) {
      file = kind;
      return true;
    }
  }
  return false;
}

// What "-", --stdout and --stdin-name ask of the rest of the command line.
bool CheckStreams(const BatchOptions& options, std::string& complaint) {
  size_t standardInputs = 0;
  // Each comparison adds 0 or 1. A "-" given after "--" counts too, since by now it is a path like
  // the others.
  for (const std::string& path : options.paths) standardInputs += path == kStandardInputPath;
  const bool toStandardOutput = options.standardOutput != StandardOutputFile::kNone;
  // The first broken rule gives the complaint, so the order decides the wording: "-" twice with
  // --stdout is answered with "give it once", not with the rule of exactly one source.
  if (standardInputs > 1)
    complaint = "'-' (standard input) is read once: give it once";
  else if (toStandardOutput && options.check)
    complaint = "--stdout and --check do not go together: --check writes nothing";
  else if (toStandardOutput && !options.outputFolder.empty())
    complaint = "--stdout writes to standard output: it takes no -o";
  else if (options.check && options.html)
    complaint = "--check writes nothing: it takes no --html";
  else if (toStandardOutput && options.html)
    complaint = "--stdout writes one file: it takes no --html (--stdout=html is the page)";
  else if (toStandardOutput && options.paths.size() != 1)
    complaint = "--stdout takes exactly one source, a file or '-'";
  else if (standardInputs == 1 && !toStandardOutput && !options.check)
    complaint = "'-' (standard input) needs --stdout or --check";
  else if (options.standardInputNamed && standardInputs == 0)
    complaint = "--stdin-name names the source '-', which is not given";
  // An empty complaint is the sign of success, so text left in it by an earlier call would refuse
  // good options.
  return complaint.empty();
}

bool ParseJobs(std::string_view text, int& jobs) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, jobs);
  // from_chars reports an empty text, a leading space or plus sign, and a number too large for int
  // as errors. It stops without one at a tail, as before the x of "3x", which the comparison with
  // end catches. A refused 0 has already been stored in jobs.
  return error == std::errc() && stop == end && jobs >= 1;
}

// Takes an option's value: what follows "=" (long) or the letter (short), or
// else the next argument.
bool TakeValue(const std::vector<std::string>& arguments, size_t& i, std::string_view attached,
               bool hasAttached, std::string& value) {
  // hasAttached is separate from the text because "--output=" does attach a value, an empty one;
  // the caller can then refuse it instead of the next argument being swallowed.
  if (hasAttached) {
    value = attached;
    return true;
  }
  if (i + 1 >= arguments.size()) return false;
  // Moves the caller's loop index as well, so the value is not read again as an option or a path.
  // It is taken whatever it looks like: "-o -q" names the folder "-q".
  value = arguments[++i];
  return true;
}

}  // namespace

bool ParseBatchOptions(const std::vector<std::string>& arguments, BatchOptions& options,
                       std::string& complaint) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The size test makes a lone "-" (standard input) and an empty argument paths, and it guards
    // the reads of argument[1] below.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    if (argument[1] == '-') {
      // Only the first "=" divides name and value, so a folder name may contain more of them.
      const size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const bool attached = equals != std::string::npos;
      const std::string_view after =
          attached ? std::string_view(argument).substr(equals + 1) : std::string_view();
      // Must be kept in step with the chain below: an option that reads value there but is not
      // listed here would find it empty, and its "=" form would be refused.
      const bool takesValue = name == "--output" || name == "--checks" || name == "--jobs" ||
                              name == "--stdout" || name == "--stdin-name";
      if (!takesValue && attached) {
        complaint = "option '" + name + "' takes no value";
        return false;
      }
      if (takesValue && !TakeValue(arguments, i, after, attached, value)) {
        complaint = "option '" + name + "' needs a value";
        return false;
      }
      if (name == "--help") {
        options.help = true;
      } else if (name == "--version") {
        options.version = true;
      } else if (name == "--utf8") {
        options.utf8Graphics = true;
      } else if (name == "--html") {
        options.html = true;
      } else if (name == "--quiet") {
        options.quiet = true;
      } else if (name == "--check") {
        options.check = true;
      } else if (name == "--stdout") {
        if (!ParseStandardOutputFile(value, options.standardOutput)) {
          complaint = "bad file for --stdout '" + value + "' (gra, exp, str or html)";
          return false;
        }
      } else if (name == "--stdin-name") {
        if (value.empty()) {
          complaint = "option '--stdin-name' needs a name";
          return false;
        }
        options.standardInputNamed = true;
        options.standardInputName = value;
      } else if (name == "--output") {
        if (value.empty()) {
          complaint = "option '--output' needs a folder";
          return false;
        }
        options.outputFolder = value;
      } else if (name == "--checks") {
        if (!ParseChecks(value, options.checks)) {
          complaint =
              "bad list of checks '" + value + "' (all, none, or parentheses,single,double)";
          return false;
        }
        // Set only once the list is accepted, and kept apart from checks because --checks=all
        // leaves the same switches as no --checks at all.
        options.checksGiven = true;
      } else if (name == "--jobs") {
        if (!ParseJobs(value, options.jobs)) {
          complaint = "bad number of jobs '" + value + "'";
          return false;
        }
      } else {
        complaint = "unknown option '" + name + "'";
        return false;
      }
      continue;
    }
    // Short options, several in one argument (-qj4); -o and -j take the rest
    // of it, or the next argument.
    for (size_t k = 1; k < argument.size(); ++k) {
      const char letter = argument[k];
      if (letter == 'q') {
        options.quiet = true;
        continue;
      }
      if (letter == 'h') {
        options.help = true;
        continue;
      }
      if (letter != 'o' && letter != 'j') {
        complaint = std::string("unknown option '-") + letter + "'";
        return false;
      }
      // For "-qj4", q is handled at k = 1 and j at k = 2, where "4" is attached. For "-j" nothing
      // follows the letter and the next argument is used. An "=" is not skipped here: "-j=4"
      // passes on "=4", which ParseJobs refuses.
      const bool attached = k + 1 < argument.size();
      if (!TakeValue(arguments, i, std::string_view(argument).substr(k + 1), attached, value)) {
        complaint = std::string("option '-") + letter + "' needs a value";
        return false;
      }
      if (letter == 'o') {
        if (value.empty()) {
          complaint = "option '-o' needs a folder";
          return false;
        }
        options.outputFolder = value;
      } else if (!ParseJobs(value, options.jobs)) {
        complaint = "bad number of jobs '" + value + "'";
        return false;
      }
      // The rest of the argument was the value, so its letters must not be read as options: "-oq"
      // is the folder "q", not -q.
      break;
    }
  }
  // Help and version need neither a path nor options that go together, but the walk is complete by
  // now, so a bad option beside them has already been refused.
  if (options.help || options.version) return true;
  if (options.paths.empty()) {
    complaint = "no source or folder given";
    return false;
  }
  return CheckStreams(options, complaint);
}

// defaultJobsCap shows up only in the long text; the short usage ends before it is used.
std::string BatchUsage(bool help, int defaultJobsCap) {
  std::string usage =
      "Usage: ventrix-batch [OPTION]... PATH...\n"
      "  or:  ventrix-batch --stdout=FILE [OPTION]... PATH\n";
  if (!help) return usage + "Try 'ventrix-batch --help' for more.\n";
  usage +=
      "Writes NAME.GRA, NAME.EXP and NAME.STR for each Pascal source, NAME being the\n"
      "source's whole name upper-cased (fat.pp gives FAT.PP.GRA). A PATH is a source\n"
      "or a folder, walked for .pas .pp .p .inc .dpr .lpr .dpk files in any letter\n"
      "case (links to folders are not followed). A .GRA file named here is read\n"
      "back as a graphics file. A PATH of - is standard input, read to its end.\n"
      "\n"
      "  -o, --output=DIR   write under DIR instead, mirroring each source's path\n"
      "                     below the PATH it was found under\n"
      "      --checks=LIST  all (the default), none, or a comma list of\n"
      "                     parentheses, single, double\n"
      "      --check        write no file: only the findings, and exit status 1\n"
      "                     when any source has one\n"
      "      --stdout=FILE  write that one file of one source (a file or -) to\n"
      "                     standard output, no file at all: gra, exp, str or\n"
      "                     html (the page of --html);\n"
      "                     no check runs unless --checks is given, and its\n"
      "                     findings go to standard error\n"
      "      --stdin-name=NAME\n"
      "                     what findings and messages call -; a graphics file's\n"
      "                     NAME (x.GRA) has - read back as one\n"
      "      --utf8         the graphics file's bars and markers in UTF-8\n"
      "      --html         also NAME.HTML, a page of the picture for a browser, and\n"
      "                     with -o an index.html of the pages there\n"
      "  -j, --jobs=N       sources converted at once; by default " +
      std::to_string(defaultJobsCap) +
      " (one on a single\n"
      "                     processor): most of what they wait on is the disk\n"
      "  -q, --quiet        no progress line on standard error\n"
      "  -h, --help         this help\n"
      "      --version      the program's version\n"
      "\n"
      "Findings go to standard output as PATH(LINE,COLUMN) Warning: TEXT; a source\n"
      "that cannot be converted as PATH: MESSAGE on standard error.\n"
      "A FIFO or a device named as a source needs -o, --stdout or --check.\n"
      "Exit status: 0 all converted, 1 one or more failed (or standard output could\n"
      "not be written, or with --check a finding), 2 a usage error, 128+N ended by\n"
      "signal N.\n";
  return usage;
}

std::string BatchVersion() { return std::string("ventrix-batch ") + VENTRIX_VERSION + "\n"; }

int DefaultBatchJobs(int usableCores, int cap) {
  // Where there are no helper threads, there are no jobs beside the one.
  if (usableCores < 2) return 1;
  // A cap below 1 still gives one job, so the result is at least 1 for any arguments.
  return cap < 1 ? 1 : cap;
}
