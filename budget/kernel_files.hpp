#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of the kernel's text files, given their text. Sizes are in bytes.

// The whole file, or "" if it cannot be read.
std::string slurp(const std::string& path);

// "Key:   123 kB" lines, as in /proc/meminfo and /proc/self/status.
std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key);

// "key 123" lines, as in a cgroup's memory.stat.
std::optional<std::uint64_t> stat_field(std::string_view text, std::string_view key);

// A number in /proc/sys, such as vm.overcommit_memory's mode.
std::optional<std::uint64_t> sysctl_value(std::string_view text);

// A cgroup limit or usage; nullopt for "max" and for v1's "no limit".
std::optional<std::uint64_t> cgroup_value(std::string_view text);
