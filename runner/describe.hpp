#pragma once

#include <string>
#include <vector>

// What each experiment (NAME.patch) with its judge, or each judge's file,
// gives once read and checked: in words (try --check), as a table of the
// experiments (try --list), or as CMake's set() for the build. A file found
// wrong is told on standard error as "FILE:LINE: FIELD: why", status 2.
enum class described_as { words, table, cmake };
int describe(const std::vector<std::string>& files, const std::string& judges, described_as as);
