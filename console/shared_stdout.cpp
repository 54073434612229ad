/*
 * Fills the cache by widening one newline; nothing is printed.
 */
#include "shared_stdout.hpp"

#include <iostream>

void prepare_shared_stdout() { std::cout.widen('\n'); }
