#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "budget.hpp"
#include "table.hpp"

// Bytes that `b` takes, its row storage and its rows' floats, when every row
// holds `row_floats` floats.
std::uint64_t table_bytes(const table& b, std::size_t row_floats);

// Appends a copy of `fea` to `b`, holding `m` only while the table changes.
// Returns false, leaving `b` as it was, if the table's storage after the
// append (during a growth, the old and the new row storage both) would not
// fit the budget. Throws std::bad_alloc if memory runs out anyway; `b` is
// then unchanged too.
bool append_copy(table& b, std::mutex& m, const std::vector<float>& fea, budget& g);
