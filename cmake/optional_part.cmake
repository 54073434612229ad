# optional_part(OPTION description package [debian-package] [SKIPPED list])
#
# OPTION may be ON (the package is required), OFF, or left unset: then the
# part is built if the package is found, and skipped with a message saying
# what is missing: what the package's find module sets in
# <package>_MISSING where it is made of several pieces, else the package
# and the Debian package that brings it. With SKIPPED, that message is
# appended to the list of that name instead, to be told with others.
function(optional_part option description package)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "SKIPPED" "")
  set(${option} "" CACHE STRING "Build ${description}: ON, OFF, or empty to build them if ${package} is found")
  if("${${option}}" STREQUAL "")
    if(NOT ${package}_FOUND)
      find_package(${package} QUIET)
    endif()
    if(${package}_FOUND)
      set(${option} ON PARENT_SCOPE)
    else()
      if(${package}_MISSING)
        set(why "${description}: ${${package}_MISSING}")
      else()
        set(why "${description}: ${package} not found (Debian package ${arg_UNPARSED_ARGUMENTS})")
      endif()
      if(arg_SKIPPED)
        set(${arg_SKIPPED} ${${arg_SKIPPED}} "${why}" PARENT_SCOPE)
      else()
        message(STATUS "Skipping ${why}")
      endif()
      set(${option} OFF PARENT_SCOPE)
    endif()
  elseif(${option} AND NOT ${package}_FOUND)
    find_package(${package} REQUIRED)
  endif()
endfunction()
