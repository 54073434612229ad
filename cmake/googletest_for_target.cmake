# Cross-compiled, GoogleTest is built for the target from the sources that
# Debian's libgtest-dev ships, since its libraries are the build machine's.
set(DEMOS_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the target when cross-compiling")
if(NOT DEMOS_BUILD_TESTS STREQUAL "OFF" AND EXISTS ${DEMOS_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "")
  set(INSTALL_GTEST OFF CACHE BOOL "")
  add_subdirectory(${DEMOS_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  set(GTest_FOUND TRUE)
endif()
