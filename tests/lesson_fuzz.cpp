// libFuzzer target: any bytes, split at the first NUL byte into the text of
// a lesson's file and of a judge's, given to their readers (runner/), and
// the lesson checked beside the judge where both are read. A reader that
// throws, reads out of bounds or wraps a number fails the run, as does a
// message that is not one line naming the file, or a file read without a
// word that lacks what every lesson or judge has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "experiment.hpp"
#include "fields.hpp"
#include "judge.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

// A message of a reader: one line, "PATH:..." or "PATH: ...", that quotes a
// line of the file at most, with a word or two of its own.
void require_message(const std::string& error, const std::string& path) {
  require(error.starts_with(path + ":"));
  require(error.find('\n') == std::string::npos);
  require(error.size() < 3 * longest_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view lesson_text = input.substr(0, nul);
  const std::string_view judge_text =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const std::string lesson_path = "experiments/lesson.patch",
                    judge_path = "experiments/judges/plain";
  std::string lesson_error, judge_error;
  const experiment e = experiment_of(lesson_path, lesson_text, lesson_error);
  const judge j = judge_of(judge_path, judge_text, judge_error);
  if (lesson_error.empty()) {
    require(text_fault(lesson_text).empty());
    require(e.judge_line > 0 && e.need_mib > 0 && !e.until.empty() && !e.says.empty() &&
            e.says_line > 0);
  } else {
    require_message(lesson_error, lesson_path);
  }
  if (judge_error.empty()) {
    require(text_fault(judge_text).empty());
    require(!j.name.empty());
  } else {
    require_message(judge_error, judge_path);
  }
  if (lesson_error.empty() && judge_error.empty()) {
    if (const std::string fault = fault_beside(lesson_path, e, j); !fault.empty())
      require_message(fault, lesson_path);
  }
  return 0;
}
