# Whether the C++ compiler links clang's libFuzzer (-fsanitize=fuzzer): clang
# with its runtime, Debian's libclang-rt-dev. Sets LibFuzzer_FOUND.
include(CheckCXXSourceCompiles)
include(FindPackageHandleStandardArgs)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_QUIET ${LibFuzzer_FIND_QUIETLY})
check_cxx_source_compiles(
  "#include <cstddef>
   #include <cstdint>
   extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  LibFuzzer_LINKS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)
find_package_handle_standard_args(LibFuzzer REQUIRED_VARS CMAKE_CXX_COMPILER LibFuzzer_LINKS)
