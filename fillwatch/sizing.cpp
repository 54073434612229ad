#include "sizing.hpp"

void fill_row(std::vector<float>& row, int M) {
  for (int j = 0; j < M; ++j) row[j] = static_cast<float>(j);
}

std::uint64_t table_bytes(int N, int M) {
  const std::uint64_t rows = static_cast<std::uint64_t>(N);
  return rows * sizeof(table::value_type) + rows * static_cast<std::uint64_t>(M) * sizeof(float);
}

void size_table(table& b, int N, int M) {
  b.resize(N);
  for (int i = 0; i < N; ++i) b[i].resize(M);
}

void fill(table& b, std::mutex& m, int N, int M) {
  if (N <= 0) return;
  for (int i = 0; i < N - 1; ++i) fill_row(b[i], M);
  std::scoped_lock lock(m);
  fill_row(b[N - 1], M);
}
