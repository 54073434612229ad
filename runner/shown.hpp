#pragma once

#include <cstdlib>
#include <string>

// A path as the caller can type it: relative to where it stands, if below.
inline std::string shown(const std::string& path) {
  const char* pwd = std::getenv("PWD");
  const std::string here = pwd ? std::string(pwd) + "/" : "";
  return !here.empty() && path.starts_with(here) ? path.substr(here.size()) : path;
}

// The name the runner was started under, which starts its messages:
// experiments/try starts it as "try".
inline std::string& me() {
  static std::string name = "runner";
  return name;
}
