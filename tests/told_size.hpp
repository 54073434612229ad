#pragma once

#include <cstdint>
#include <string>

// The bytes that a message's "N MiB", "N KiB" or "N bytes" tells.
inline std::uint64_t told_bytes(unsigned long long amount, const std::string& unit) {
  const std::uint64_t scale = unit == "MiB" ? 1U << 20 : unit == "KiB" ? 1U << 10 : 1;
  return amount * scale;
}
