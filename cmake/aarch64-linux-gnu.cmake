# Cross-compiling for arm64 Linux with Debian's g++-aarch64-linux-gnu; the
# programs and tests run under qemu-aarch64 from qemu-user-static, with the
# cross compiler's libraries as the guest's root. On an arm64 machine it is
# a build like the others.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  return()
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Address randomisation off: ThreadSanitizer's runtime would otherwise start
# itself again to turn it off, which an emulated program cannot do.
find_program(DEMOS_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
find_program(DEMOS_SETARCH setarch REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${DEMOS_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R ${DEMOS_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)

# ThreadSanitizer's arm64 runtime knows address spaces of 39, 42 and 48 bits,
# told by where the main thread's stack is. qemu 7 puts the guest's stack at
# 39 bits; newer qemu where the host's kernel would, at 47 bits on x86-64, so
# the runtime cannot start. There the emulator is given a reserved guest
# address space, from a third of which qemu maps upwards: the stack and the
# libraries then fall at the start of the 42-bit layout's top 64 GiB, its
# heap below them left free. qemu's own log of a start tells where the
# stack falls, before and after.
function(demos_guest_stack_bits out)
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${ARGN} -d page
                          /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --version
                  OUTPUT_QUIET ERROR_VARIABLE log RESULT_VARIABLE failed)
  set(bits 0)
  if(NOT failed AND log MATCHES "start_stack +(0x[0-9a-fA-F]+)")
    math(EXPR stack "${CMAKE_MATCH_1}")
    foreach(b 39 42 48)
      math(EXPR top "${stack} >> (${b} - 1)")
      if(top EQUAL 1)
        set(bits ${b})
      endif()
    endforeach()
  endif()
  set(${out} ${bits} PARENT_SCOPE)
endfunction()
demos_guest_stack_bits(bits)
if(bits EQUAL 0)
  set(reserve -R 0xBD000000000)  # 3 * 0x3f000000000
  demos_guest_stack_bits(bits_reserved ${reserve})
  if(bits_reserved EQUAL 42)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${reserve})
  endif()
endif()
