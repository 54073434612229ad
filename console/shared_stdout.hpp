#pragma once

// Call before the first thread that writes to standard output starts.
// libstdc++ fills the widen cache of the stream locale's ctype<char> on
// first use, without a lock, so the first threads to end a line at once
// race on it (GCC PR 77704); filling it here takes that race away.
void prepare_shared_stdout();
