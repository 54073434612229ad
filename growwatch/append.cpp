#include "append.hpp"

#include <algorithm>
#include <cstdint>

std::uint64_t table_bytes(const table& b, std::size_t row_floats) {
  return b.capacity() * sizeof(table::value_type) + b.size() * row_floats * sizeof(float);
}

bool append_copy(table& b, std::mutex& m, const std::vector<float>& fea, budget& g) {
  // Every row has the length of `fea`, so the table's size is known in O(1).
  const std::uint64_t row = fea.size() * sizeof(float);
  const std::uint64_t slot = sizeof(table::value_type);
  const std::uint64_t now = table_bytes(b, fea.size());
  const std::uint64_t grown =
      b.size() == b.capacity() ? (b.capacity() + std::max<std::size_t>(b.capacity(), 1)) * slot : 0;
  if (!fits(g, now, now + row + grown)) return false;

  // Copying 24 KB and taking its page faults under the lock would starve the
  // observer; only the move into the table needs it.
  std::vector<float> copy(fea);
  std::scoped_lock lock(m);
  b.push_back(std::move(copy));
  return true;
}
