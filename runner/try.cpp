/*
 * Reads the command line and runs one half of an experiment, or one half of many in turn, and
 * turns the outcome into an exit status. try_command parses the options into a command and
 * half_options, then hands over to list, describe, try_one or try_all. try_one reads the lesson,
 * prepares its build once and runs it as often as the options ask. try_all calls try_one for each
 * chosen experiment and sums up the statuses by the ranks in status_table.
 */
#include "try.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "describe.hpp"
#include "half_run.hpp"
#include "prepare.hpp"
#include "shown.hpp"
#include "status.hpp"

namespace {

namespace fs = std::filesystem;

const char* const usage_line =
    "usage: experiments/try [--list | --help | --check NAME | --all [--judge J]... [--sound] "
    "[--repeat N] | "
    "[--sound] [--repeat N | --runs N] [--work DIR] [--tidy] NAME | FILE]";

// `text` in lines of at most `width` characters, broken between words.
std::string wrapped(const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string out, line;
  for (std::string w; words >> w;) {
    // The added 1 is the space before the word. A word longer than the width is not split but gets
    // a line of its own.
    if (!line.empty() && line.size() + 1 + w.size() > width) out += line + "\n", line.clear();
    line += (line.empty() ? "" : " ") + w;
  }
  return out + line + "\n";
}

// The statuses but 0 in the order that --all tells them.
std::vector<status_entry> by_rank() {
  std::vector<status_entry> order(std::begin(status_table), std::end(status_table));
  std::sort(order.begin(), order.end(),
            [](const status_entry& a, const status_entry& b) { return a.all_rank < b.all_rank; });
  // as_expected has rank 0 and so sorts first, which makes the dropped entry the right one. The
  // codes left run 1, 3, 6, 2, 4, 5.
  order.erase(order.begin());
  return order;
}

void help() {
  std::cout << R"(usage: experiments/try [--list | --help | --check NAME]
       experiments/try [--sound] [--repeat N | --runs N] [--work DIR] [--tidy] NAME | FILE
       experiments/try --all [--judge J]... [--sound] [--repeat N]

Each experiment takes one safety measure out of the programs (its patch,
experiments/NAME.patch) and has a judge that must find the fault it lets in:
ThreadSanitizer, helgrind, AddressSanitizer+UBSan, or std::terminate. A
lesson has two halves. The patched half builds the patched program for its
judge, runs it until the judge speaks or the run reaches its event, and shows
what the judge said. The sound half (--sound) runs the same without the
patch, and there the judge must stay silent.

  --list      the experiments, each with its judge, program and memory need
  --check     reads and checks an experiment and its judge, builds nothing,
              and says what each of its fields gives
  --sound     the sound half
  --repeat N  up to N runs of a patched half while its judge misses the
              fault, each miss shown (whether a race is seen depends on how
              the threads happen to run)
  --runs N    N runs of the half, built once, and how many of them went as
              the lesson expects: how sure a lesson is
  --work DIR  the work directory (by default build/experiments/NAME, or
              NAME-sound): the copy of the sources, its build, the reports
  --tidy      remove the work directory when the half went as expected
  --all       every experiment in turn
  --judge J   with --all, only the experiments whose judge is J, a file of
              experiments/judges/ (tsan, asan, ...); given again, J's too
A FILE (a path to an experiment's .patch) runs an experiment kept elsewhere.

Exit status of one half:
)";
  for (const status_entry& s : status_table) {
    std::string means = s.means;
    // The step of 6 is the length of the replacement, a newline and five spaces. Without it the
    // search would find the same newline again without end.
    for (std::size_t at = 0; (at = means.find('\n', at)) != std::string::npos; at += 6)
      means.replace(at, 1, "\n     ");
    std::cout << "  " << s.code << "  " << means << "\n";
  }
  std::string order;
  for (const status_entry& s : by_rank())
    order += (order.empty() ? "" : ", ") + std::to_string(s.code);
  std::cout << wrapped("With --all: 0 when every half went as expected; else the first of " +
                           order + " that a half ended with.",
                       76);
}

int usage() {
  std::cerr << usage_line << "\n";
  return usage_wrong;
}

void say(const std::string& what) { std::cout << me() << ": " << what << "\n"; }

struct command {
  std::string sources, experiments, judges;
  long bound = try_bound_seconds;
};

std::vector<std::string> experiment_files(const command& c) {
  std::vector<std::string> files;
  std::error_code failed;
  // With the error code given, a directory that cannot be opened yields no entries instead of
  // throwing, so the result is then empty.
  for (const fs::directory_entry& f : fs::directory_iterator(c.experiments, failed))
    if (f.path().extension() == ".patch") files.push_back(f.path().string());
  // Directory order is unspecified; sorting gives the table and --all a steady order.
  std::sort(files.begin(), files.end());
  return files;
}

int list(const command& c) { return describe(experiment_files(c), c.judges, described_as::table); }

// The experiment's file for NAME, or NAME itself where it is a path; "" where
// there is none, told.
std::string experiment_file(const command& c, const std::string& name) {
  std::error_code failed;
  // A slash or the ending ".patch" makes the name a path, taken from the current directory and not
  // looked up among the experiments: "x" means experiments/x.patch, but "x.patch" means that file
  // here.
  if (name.find('/') != std::string::npos || name.ends_with(".patch")) {
    if (fs::is_regular_file(name, failed)) return fs::canonical(name, failed).string();
  } else if (const std::string file = c.experiments + "/" + name + ".patch";
             fs::is_regular_file(file, failed)) {
    return file;
  }
  std::cerr << me() << ": no experiment '" << name << "'; the experiments are:\n";
  std::cerr.flush();
  // list writes to std::cout, so its buffer is swapped for that of std::cerr while it runs, which
  // keeps the table with the error message. The old buffer must be put back before anything else
  // is printed.
  std::streambuf* out = std::cout.rdbuf(std::cerr.rdbuf());
  list(c);
  std::cout.rdbuf(out);
  return "";
}

// A count of 1 also stands for an option that was not given: try_command compares with 1 to tell
// whether --repeat or --runs was used.
struct half_options {
  bool sound = false, tidy = false;
  int repeat = 1, runs = 1;
};

// One half of an experiment: its patched half up to `repeat` runs while its
// judge misses; or `runs` runs of it, each within try's bound, and their count.
int try_one(const command& c, const std::string& file, const std::string& work,
            const half_options& h) {
  // The bound starts before the lesson is read, so it covers the build and the first run together.
  // Further runs under --repeat share what is left of it; those under --runs get a new one each.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.bound);
  std::string error;
  const lesson l = read_lesson(file, c.judges, error);
  if (!error.empty()) {
    std::cerr << me() << ": " << shown(error) << "\n";
    return usage_wrong;
  }
  const char* cxx = std::getenv("CXX");
  const char* cmake = std::getenv("CMAKE");
  const half_setup setup{c.sources,
                         file,
                         work,
                         h.sound,
                         cxx && *cxx ? cxx : "c++",
                         cmake && *cmake ? cmake : "cmake",
                         c.bound,
                         deadline};
  half_built built;
  if (const try_status prepared = prepare(l, setup, built); prepared != as_expected)
    return prepared;
  const std::string& name = l.e.name;
  // `first` keeps the first status other than as_expected and is used only with --runs; `run`
  // counts from 1 and is still needed after the loop.
  int status = as_expected, expected = 0, first = as_expected, run = 1;
  for (;; ++run) {
    // A run after the first needs its memory free too.
    if (run > 1 && memory_free(l) != as_expected) {
      status = no_room;
    } else {
      // The request is built anew in each round, so that it takes up the deadline renewed below.
      const half_request request{built.program, built.work, built.src, built.preload,
                                 setup.cxx,     h.sound,    c.bound,   deadline};
      status = run_half(l, request);
    }
    // With --runs the loop goes on whatever a run's status is. Three runs ending with 0, 1 and 3
    // give "1 of 3" and the exit status 1.
    if (h.runs > 1) {
      if (status == as_expected)
        ++expected;
      else if (first == as_expected)
        first = status;
      if (run >= h.runs) break;
      std::cout << "\n";
      say("run " + std::to_string(run) + " of " + std::to_string(h.runs) + " ended with status " +
          std::to_string(status));
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.bound);
      continue;
    }
    // Only a miss by the judge on the patched half is worth another run; any other status ends the
    // loop at once, as does the sound half.
    if (h.sound || status != judge_wrong || run >= h.repeat) break;
    std::cout << "\n";
    say("run " + std::to_string(run) + " of at most " + std::to_string(h.repeat) + ": " + l.j.name +
        " missed " + name + "'s fault; running it again");
  }
  if (h.runs > 1) {
    say(name + (h.sound ? ", sound" : "") + ": " + std::to_string(expected) + " of " +
        std::to_string(h.runs) + " runs went as the lesson expects");
    status = first;
  } else if (run > 1) {
    // When the last run found the fault, it is not among the misses: success on the third run
    // gives "3 runs, 2 of them missed".
    say(name + ": " + std::to_string(run) + " runs, " +
        std::to_string(status == as_expected ? run - 1 : run) + " of them missed");
  }
  std::cout.flush();
  std::error_code failed;
  // With --runs, status is by now the first bad one, so the directory goes only if all runs went
  // as expected. An earlier return leaves it in place for a look at what failed.
  if (h.tidy && status == as_expected) fs::remove_all(built.work, failed);
  return status;
}

std::string default_work(const command& c, const std::string& name, bool sound) {
  return c.sources + "/build/experiments/" + name + (sound ? "-sound" : "");
}

std::string name_of(const std::string& file) { return fs::path(file).stem().string(); }

// Every experiment in turn, or those whose judge is one of `judges` where
// it names any: 0 when every half went as its lesson expects, else the
// first status in --all's order that a half ended with.
int try_all(const command& c, const half_options& h, const std::set<std::string>& judges) {
  // Maps a status to the names that ended with it, each with a space before it, so that the text
  // can follow a colon directly.
  std::map<int, std::string> ended;
  std::uint64_t least_need = 0;
  std::string least;
  int tried = 0;
  for (const std::string& file : experiment_files(c)) {
    const std::string name = name_of(file);
    if (!judges.empty()) {
      // A file that cannot be read is left to try_one, which tells why.
      std::string error;
      const lesson l = read_lesson(file, c.judges, error);
      if (error.empty() && !judges.count(l.e.judge)) continue;
    }
    ++tried;
    const int status = try_one(c, file, default_work(c, name, h.sound), h);
    if (status != as_expected) ended[status] += " " + name;
    if (status == no_room) {
      std::string error;
      const lesson l = read_lesson(file, c.judges, error);
      // An empty `least` means that no need has been noted yet, since 0 in least_need could not
      // tell that. On a tie the earlier name stays.
      if (least.empty() || l.e.need_mib < least_need) least_need = l.e.need_mib, least = name;
    }
    std::cout << "\n";
  }
  if (tried == 0) {
    std::cerr << me() << ": no experiment has the judges that --judge names\n";
    return usage_wrong;
  }
  if (ended.empty()) {
    say("every half went as its lesson expects");
    return as_expected;
  }
  int first = as_expected;
  // Going by rank rather than by code makes the first status found the one to return: of 2 and 3,
  // 3 wins. no_room ranks last, so it is returned only when no half ended with another bad status.
  for (const status_entry& s : by_rank()) {
    if (!ended.count(s.code)) continue;
    say("ended with status " + std::to_string(s.code) + ":" + ended.at(s.code));
    if (first == as_expected) first = s.code;
  }
  // For a caller that tells a want of memory from a machine that has none.
  if (first == no_room)
    say("not run for want of memory:" + ended.at(no_room) + "; of them " + least +
        " needs the least, " + std::to_string(least_need) + " MiB");
  std::cout.flush();
  return first;
}

// A count of runs: a whole number from 1.
bool count_of(const std::string& word, int& count) {
  // At most six digits, without a leading zero, keep std::stoi within an int, up to 999999. On a
  // refusal `count` stays as it was.
  if (word.empty() || word[0] < '1' || word[0] > '9' || word.size() > 6 ||
      word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  count = std::stoi(word);
  return true;
}

}  // namespace

int try_command(const std::vector<std::string>& args, const std::string& sources) {
  command c{sources, sources + "/experiments", sources + "/experiments/judges"};
  if (const char* bound = std::getenv("DEMOS_TRY_BOUND")) {
    const std::string b = bound;
    // Nine digits fit a long even where it has 32 bits. A variable that is set but empty is
    // refused here, not taken as unset.
    if (b.empty() || b[0] < '1' || b[0] > '9' || b.size() > 9 ||
        b.find_first_not_of("0123456789") != std::string::npos) {
      std::cerr << me() << ": DEMOS_TRY_BOUND: not a number of seconds: " << b << "\n";
      return usage_wrong;
    }
    c.bound = std::stol(b);
  }
  half_options h;
  bool all = false;
  std::set<std::string> judges;
  std::string work;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Counts the arguments from this one to the end, itself included: 1 means that nothing
    // follows, and an option with a value needs at least 2.
    const std::size_t rest = args.size() - i;
    if (a == "--list") {
      return rest == 1 ? list(c) : usage();
    } else if (a == "--check") {
      if (rest != 2) return usage();
      const std::string file = experiment_file(c, args[i + 1]);
      return file.empty() ? usage_wrong : describe({file}, c.judges, described_as::words);
    } else if (a == "--help") {
      if (rest != 1) return usage();
      help();
      return as_expected;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--judge") {
      // A leading dash is refused so that a forgotten value does not swallow the next option, as
      // in "--judge --sound".
      if (rest < 2 || args[i + 1].empty() || args[i + 1].starts_with('-')) return usage();
      const std::string& j = args[++i];
      std::error_code failed;
      // Without a slash or a dot the name can only mean an entry directly in the judges directory.
      if (j.find_first_of("/.") != std::string::npos ||
          !fs::is_regular_file(c.judges + "/" + j, failed)) {
        std::cerr << me() << ": --judge " << shown(j) << ": no such judge in experiments/judges\n";
        return usage_wrong;
      }
      judges.insert(j);
    } else if (a == "--sound") {
      h.sound = true;
    } else if (a == "--tidy") {
      h.tidy = true;
    } else if (a == "--repeat" || a == "--runs") {
      if (rest < 2 || !count_of(args[i + 1], a == "--repeat" ? h.repeat : h.runs)) return usage();
      ++i;
    } else if (a == "--work") {
      if (rest < 2 || args[i + 1].empty() || args[i + 1].starts_with('-')) return usage();
      work = args[++i];
    } else if (a.starts_with('-')) {
      return usage();
    } else {
      // The first word that is not an option ends the parsing, so options must come before the
      // name: "NAME --sound" leaves two words and gets the usage line.
      break;
    }
  }
  const std::size_t names = args.size() - i;
  if (all) {
    // try_all gives each experiment its own default directory, so --work has no place here.
    // --repeat and --sound are passed on through h.
    if (names != 0 || !work.empty() || h.tidy || h.runs != 1) return usage();
    return try_all(c, h, judges);
  }
  if (!judges.empty()) return usage();
  if (names == 0 && work.empty() && !h.sound && !h.tidy && h.repeat == 1 && h.runs == 1)
    return list(c);
  // --repeat stops at the first success while --runs counts them all, so only one of them may be
  // above 1.
  if (names != 1 || (h.repeat != 1 && h.runs != 1)) return usage();
  const std::string file = experiment_file(c, args[i]);
  // experiment_file has already told the caller what is wrong and listed the experiments.
  if (file.empty()) return usage_wrong;
  return try_one(c, file, work.empty() ? default_work(c, name_of(file), h.sound) : work, h);
}
