#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "budget.hpp"
#include "table.hpp"

// Bytes that N rows of M floats take: the row storage and every row's floats.
std::uint64_t table_bytes(int N, int M);

// Gives `b` (empty) exactly N rows of exactly M floats, all 0.
void size_table(table& b, int N, int M);

// size_table() if the table fits the budget `g`, read again as the table
// grows, where it waits a moment for room that others took meanwhile.
// Otherwise, or if anything fails on the way, releases what the table took,
// tells why on standard error ("cannot size the table: ...", with how many
// of its rows would fit now, or, where memory ran short while it sized, how
// far it got) and returns false.
bool size_within_budget(table& b, int N, int M, budget& g) noexcept;

// Stores each element's column index into it.
void fill_row(std::vector<float>& row, int M);

// Fills every row, row by row. The observer reads only element 0 of the
// last row, so only that row is filled under `m`.
void fill(table& b, std::mutex& m, int N, int M);
