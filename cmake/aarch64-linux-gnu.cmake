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
