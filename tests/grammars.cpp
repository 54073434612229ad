/*
 * Describes the lines of growwatch's two threads as sequences of fixed texts and typed values,
 * from which parse_interleaved can take apart output where the two are mixed.
 */
#include "grammars.hpp"

std::vector<producer> growwatch_threads(std::function<bool(const records&)> accept) {
  using k = piece_kind;
  // The order is fixed: callers read the observer at index 0 and main's reports at index 1. A
  // report's record holds its values without the texts, so the four addresses are 0 to 3 and the
  // capacity is 4.
  std::vector<producer> threads{producer({{k::text, "thread 1, vec.size() = "},
                                          {k::integer},
                                          {k::text, ", begin addr: "},
                                          {k::address},
                                          {k::text, ", vec[-1][0] = "},
                                          {k::real},
                                          {k::text, "\n"}}),
                                producer({{k::address},
                                          {k::text, ", "},
                                          {k::address},
                                          {k::text, ", "},
                                          {k::address},
                                          {k::text, ", "},
                                          {k::address},
                                          {k::text, ", capacity grow: "},
                                          {k::integer},
                                          {k::text, "\n"}},
                                         accept != nullptr)};
  // Moved only now, since the null test above still needed accept.
  threads[1].accept = std::move(accept);
  return threads;
}
