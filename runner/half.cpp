#include "half.hpp"

#include <algorithm>
#include <memory>

#include "report_parse.hpp"

run_options options_for(const lesson& l, const half_paths& paths) {
  const judge& j = l.j;
  const experiment& e = l.e;
  std::vector<std::string> words = j.run;
  words.push_back(paths.program);
  run_options o(words);
  o.env = j.env;
  o.env.insert(o.env.end(), e.env.begin(), e.env.end());
  o.joined.insert(o.joined.end(), j.option_variables.begin(), j.option_variables.end());
  if (const std::string bound = memory_bound(j, e.need_mib); !bound.empty()) o.env.push_back(bound);
  if (!paths.preload.empty()) o.env.push_back("LD_PRELOAD=" + paths.preload);
  // The symbolizer's path, in each of the judge's option variables that its env sets.
  if (!paths.symbolizer.empty())
    for (const std::string& variable : j.env)
      if (const std::string name = variable.substr(0, variable.find('='));
          std::find(j.option_variables.begin(), j.option_variables.end(), name) !=
          j.option_variables.end())
        o.env.push_back(name + "=" + j.symbolizer_option + "=" + paths.symbolizer);
  o.deadline = std::chrono::seconds(std::max(paths.left_seconds, 1L));
  o.max_rss = std::size_t{e.need_mib} << 20;
  o.stop_signal = j.stop_signal;
  // The program's own word that it stopped ends the run, unless the event
  // waits for its end, of which that word may be a part.
  o.ends_on = e.program + ": ";
  if (std::any_of(e.until.begin(), e.until.end(),
                  [](const step& s) { return s.what == step::kind::end; }))
    o.event_can_follow = [](const std::string&, const std::string&) { return true; };
  o.event = e.until;
  o.one_processor = e.one_processor;
  o.idle_new_after = e.idle_new_after;
  if (e.name_length) o.argv0 = std::string(e.name_length, '0');
  o.stdout_path = e.output_to;
  // Polled every few milliseconds with all of standard error so far: the
  // reader reads only the lines that came since.
  if (j.halts)
    o.let_it_end = [reader = std::make_shared<report_reader>(l.j)](const std::string&,
                                                                   const std::string& err) {
      reader->feed(err);
      return reader->heard();
    };
  return o;
}
