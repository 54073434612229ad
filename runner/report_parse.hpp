#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "judge.hpp"

// A judge's report read once into what it holds. Every part of the verdict
// and the explanation reads this, not the text.

// One frame of a stack, as the judge wrote it.
struct report_frame {
  std::string line;
  std::string function;  // as written, "" where the runtime could not name it
  std::string file;      // as written: a path, or a file's name alone (helgrind); "" if not given
  int line_no = 0;
};

// One access of a fault: a race's side, an overflow's bad access, UBSan's line.
struct report_access {
  std::string line;
  std::string kind;      // "read", "write", "atomic read", ...; "" where the judge does not say
  std::size_t size = 0;  // bytes, 0 where not given
  std::string
      thread;  // the judge's own name of the thread: "main thread", "T2", "#2"; "" if not given
  bool previous = false;  // the access that came first, where the judge tells which
  bool locks_told = false;
  std::vector<std::string>
      locks;  // the judge's own names of the mutexes held: "M14", "0x1FFEFFF8A0"
  std::vector<report_frame> frames;
};

// A thread the report tells of, with the stack that created it where given.
struct report_thread {
  std::string id;  // as the accesses name it
  std::string line;
  bool root = false;  // the program's own first thread, as the judge says
  std::vector<report_frame> created;
};

// A mutex the report tells of, with the stack of its creation or first lock.
struct report_mutex {
  std::string id;
  std::string line;
  std::vector<report_frame> created;
};

// Where the memory of the access is, as the judge says: its line, what
// follows it (ASan's objects of a frame), and the stack given with it.
struct report_location {
  std::string line;
  std::vector<std::string> details;
  std::vector<report_frame> frames;
};

struct report {
  std::vector<std::string> lines;    // each without what the judge strips off its start
  std::optional<std::string> spoke;  // the line where the judge first spoke
  std::string failed;                // its runtime's word that it failed, before it spoke
  long count = -1;                   // its count of faults, where it gives one
  crash_place crash;
  bool unnamed = false;  // frames, none of them named
  // The first fault: the judge's line that names it, its accesses, and what
  // the report says of their threads, mutexes and memory.
  std::string title;
  std::vector<report_access> accesses;
  std::vector<report_thread> threads;
  std::vector<report_mutex> mutexes;
  std::vector<report_location> locations;
};

// Reads a report as it comes: `feed` takes standard error so far and reads
// only its lines not yet read; `heard` tells whether the judge has spoken.
class report_reader {
 public:
  explicit report_reader(const judge& j) : j_(j) {}
  void feed(const std::string& err);
  bool heard() const { return spoke_.has_value() || count_ > 0 || tail_heard_; }
  // The whole report, once it has all come.
  report finish(const std::string& err);

 private:
  void line(std::string text);
  judge j_;
  std::vector<std::string> lines_;
  std::size_t read_ = 0;
  std::optional<std::string> spoke_;
  std::string failed_;
  bool failed_done_ = false;
  long count_ = -1;
  bool tail_heard_ = false;  // the line still coming holds the judge's words
};

report read_report(const judge& j, const std::string& err);

// The judge's frame line parsed; whether it is one.
std::optional<report_frame> frame_of(const judge& j, const std::string& line);

// The report cut to the lines that teach, as the judge's file says;
// empty where the report holds none of them.
std::vector<std::string> excerpt(const judge& j, const report& r);
