# Every target links demo_options: the language level, the warnings and the
# sanitizer chosen by the preset, carried per target rather than as global flags.

# A build may be the build of a judge (experiments/judges/): its file gives
# the build's options, the sanitizer among them, where they are not given;
# and the tests run the experiments whose judge it is.
set(DEMOS_JUDGE "" CACHE STRING
    "The judge whose build this is and whose experiments the tests run, a file of experiments/judges/; empty for none")
if(DEMOS_JUDGE)
  set(DEMOS_JUDGE_FILE ${PROJECT_SOURCE_DIR}/experiments/judges/${DEMOS_JUDGE})
  if(NOT EXISTS ${DEMOS_JUDGE_FILE})
    message(FATAL_ERROR "DEMOS_JUDGE: no judge ${DEMOS_JUDGE} in experiments/judges/")
  endif()
  demos_describe(${DEMOS_JUDGE_FILE})
  foreach(setting IN LISTS judge_build)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" setting "${setting}")
    if("${${CMAKE_MATCH_1}}" STREQUAL "")
      set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE STRING "Set by the judge ${DEMOS_JUDGE}" FORCE)
    endif()
  endforeach()
endif()

set(DEMOS_SANITIZER "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")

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
  # -O1 as the sanitizers advise: fast enough, exact stacks. The tests' own
  # code (DEMOS_TEST_CODE) at -O0: with -O1 the sanitizers more than double
  # its compile time, and what it tests keeps -O1.
  target_compile_options(demo_options INTERFACE $<IF:$<BOOL:$<TARGET_PROPERTY:DEMOS_TEST_CODE>>,-O0,-O1>)
  target_compile_options(demo_options INTERFACE ${flags})
  target_link_options(demo_options INTERFACE ${flags})
endif()
