# The runner (runner/), built at configure time, is the one reader of the
# experiments' and judges' files: CMake asks it what they give rather than
# reading them itself. It runs on this machine, so a cross build builds it
# with the machine's own compiler.
# In CMakeFiles/, which an in-source build leaves out of git, as CMake does.
set(DEMOS_RUNNER ${PROJECT_BINARY_DIR}/CMakeFiles/runner_at_configure)
file(GLOB runner_sources ${PROJECT_SOURCE_DIR}/runner/*.?pp ${PROJECT_SOURCE_DIR}/budget/*.?pp)
set(runner_stale FALSE)
foreach(source IN LISTS runner_sources)
  if(NOT EXISTS ${DEMOS_RUNNER} OR ${source} IS_NEWER_THAN ${DEMOS_RUNNER})
    set(runner_stale TRUE)
  endif()
endforeach()
if(runner_stale)
  set(runner_cxx --unset=CXX)
  if(NOT CMAKE_CROSSCOMPILING)
    set(runner_cxx CXX=${CMAKE_CXX_COMPILER})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${runner_cxx} bash ${PROJECT_SOURCE_DIR}/runner/build.sh ${DEMOS_RUNNER}
                  RESULT_VARIABLE failed ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${runner_sources})

# demos_describe(FILE...): sets what each experiment or judge file gives,
# as `runner describe --as cmake` says it (runner/main.cpp): for a judge,
# judge_build, judge_run, judge_preload, judge_table_mib, judge_controls
# (its positive controls' programs) and judge_tools (each tool its runs
# need, then its Debian package); for each
# experiment NAME, experiment_NAME_judge, _program and _need_mib, and NAME
# appended to `experiments`. A file found wrong stops the configure with
# the runner's word.
macro(demos_describe)
  execute_process(COMMAND ${DEMOS_RUNNER} describe --as cmake --judges ${PROJECT_SOURCE_DIR}/experiments/judges ${ARGN}
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/CMakeFiles/described.cmake RESULT_VARIABLE failed
                  ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  include(${PROJECT_BINARY_DIR}/CMakeFiles/described.cmake)
endmacro()
