#pragma once

// The skips that CI cannot avoid, each by the words a test gives for it:
// .ci/run takes its list of the skips it allows from these lines (any other
// skip fails its run), so each is written here alone.

// A library preloaded into a program under a sanitizer, whose runtime must
// be loaded first.
inline constexpr char skip_preload_under_sanitizer[] =
    "the sanitizers must be the first library loaded";
// A small address-space limit, which neither the sanitizers' shadow memory
// nor the emulator's own mappings fit in.
inline constexpr char skip_address_space_sanitized[] =
    "the sanitizers need more address space than the limit";
inline constexpr char skip_address_space_emulated[] =
    "under the emulator the address-space limit is the emulator's";
// Copies started at once in a memory cgroup under a sanitizer, whose shadow
// memory their budget does not count as their tables grow.
inline constexpr char skip_shadow_not_counted[] =
    "the sanitizers' shadow memory is not counted in the tables' growth";
// fillwatch's whole run under ThreadSanitizer, which last-row-lock's sound
// half makes in the same build, judged: a second one only doubles the time.
inline constexpr char skip_fill_judged_by_its_lesson[] =
    "ThreadSanitizer judges fillwatch's whole run in last-row-lock's sound half";
