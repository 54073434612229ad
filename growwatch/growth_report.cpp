/*
 * Writes one line; `b` must have a nonempty row 0.
 */
#include "growth_report.hpp"

void write_growth_report(std::ostream& out, const table& b) {
  out << &b[0] << ", " << &b[0] + 1 << ", " << &b[0][0] << ", " << &b[0][0] + 1
      << ", capacity grow: " << static_cast<int>(b.capacity()) << std::endl;
}
