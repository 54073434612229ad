// A signed overflow for UndefinedBehaviorSanitizer to tell, its build's
// positive control: INT_MAX + 1, the operands from argc so that no compiler
// folds them.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  const int largest = INT_MAX - 1 + argc;
  std::printf("%d\n", largest + argc);
}
