# Every target links demo_options: the language level, the warnings and the
# sanitizer chosen by the preset, carried per target rather than as global flags.
set(DEMOS_SANITIZER "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")
# Whose experiments (experiments/) the tests run, each preset its own judge's.
set(DEMOS_JUDGE "" CACHE STRING
    "Whose experiments the tests run: tsan, asan, helgrind, terminate; empty for none")

# A single-configuration build given no build type is optimised, as the
# presets' are: `cmake -B build` is how many build a project unread.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
  message(STATUS "No build type given: building optimised (Release); -DCMAKE_BUILD_TYPE=... for another")
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
endif()

add_library(demo_options INTERFACE)
target_compile_features(demo_options INTERFACE cxx_std_20)
target_compile_options(demo_options INTERFACE -Wall -Wextra -Wpedantic)

find_package(Threads REQUIRED)
target_link_libraries(demo_options INTERFACE Threads::Threads)

if(DEMOS_SANITIZER)
  set(flags -fsanitize=${DEMOS_SANITIZER} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # -O1 as the sanitizers advise: fast enough, exact stacks.
  target_compile_options(demo_options INTERFACE -O1)
  target_compile_options(demo_options INTERFACE ${flags})
  target_link_options(demo_options INTERFACE ${flags})
endif()
