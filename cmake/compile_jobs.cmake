# Compiling a test takes up to 630 MiB (with AddressSanitizer): no more
# compilations and links at once than the room at configure time holds
# (runner/room.hpp: what the machine, its commit limit and its memory
# cgroups leave beyond what the programs keep), so that a board of 4 GiB or
# a small container does not end them for want of memory.
execute_process(COMMAND ${DEMOS_RUNNER} room
                OUTPUT_VARIABLE free_mib OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX REPLACE "\t.*" "" free_mib "${free_mib}")
if(free_mib MATCHES "^-?[0-9]+$")
  math(EXPR compile_jobs "${free_mib} / 768")
  if(compile_jobs LESS 1)
    set(compile_jobs 1)
  endif()
  set_property(GLOBAL PROPERTY JOB_POOLS memory=${compile_jobs})
  set(CMAKE_JOB_POOL_COMPILE memory)
  set(CMAKE_JOB_POOL_LINK memory)
endif()
