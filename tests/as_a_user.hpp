#pragma once

#include <functional>
#include <string>

// Runs `check` and gives what it returns; where this process is root, in a
// child process as the user nobody (65534), for what root is never stopped
// by: a file of mode 000, RLIMIT_NPROC. Or why it could not be run so.
std::string as_a_user(const std::function<std::string()>& check);
