#pragma once

#include <cstdint>
#include <string>

// The bytes that a message's "N MiB", "N.dd MiB", "N KiB" or "N bytes"
// tells, rounded up to a whole byte.
inline std::uint64_t told_bytes(const std::string& amount, const std::string& unit) {
  const std::uint64_t scale = unit == "MiB" ? 1U << 20 : unit == "KiB" ? 1U << 10 : 1;
  const auto point = amount.find('.');
  std::uint64_t bytes = std::stoull(amount.substr(0, point)) * scale;
  if (point != std::string::npos) {
    const std::string digits = amount.substr(point + 1);
    std::uint64_t denominator = 1;
    for (std::size_t i = 0; i < digits.size(); ++i) denominator *= 10;
    bytes += (std::stoull(digits) * scale + denominator - 1) / denominator;
  }
  return bytes;
}
