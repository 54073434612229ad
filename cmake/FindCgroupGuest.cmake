# What the cgroup v2 guest tests boot: qemu for x86-64 (Debian's
# qemu-system-x86), a statically linked busybox for the guest's shell
# (busybox-static) and a kernel with cgroup v2 built in: CGROUP_GUEST_KERNEL,
# by default the newest that tests/guest/fetch_kernel.sh has unpacked under
# build/guest-kernel. Sets CgroupGuest_FOUND, and CgroupGuest_MISSING to
# what is missing and what brings it.
include(FindPackageHandleStandardArgs)
find_program(CGROUP_GUEST_QEMU qemu-system-x86_64)
find_program(CGROUP_GUEST_BUSYBOX busybox)
# Debian's busybox package is linked dynamically; the guest has no libraries.
if(CGROUP_GUEST_BUSYBOX)
  file(STRINGS ${CGROUP_GUEST_BUSYBOX} interpreter REGEX "^/lib(64)?/ld-linux" LIMIT_COUNT 1)
  if(interpreter)
    set(CGROUP_GUEST_BUSYBOX CGROUP_GUEST_BUSYBOX-NOTFOUND)
  endif()
endif()
if(NOT EXISTS "${CGROUP_GUEST_KERNEL}")
  file(GLOB kernels ${PROJECT_SOURCE_DIR}/build/guest-kernel/boot/vmlinuz-*)
  set(newest CGROUP_GUEST_KERNEL-NOTFOUND)
  if(kernels)
    list(SORT kernels COMPARE NATURAL)
    list(POP_BACK kernels newest)
  endif()
  set(CGROUP_GUEST_KERNEL ${newest} CACHE FILEPATH "The kernel the cgroup v2 guest tests boot" FORCE)
endif()
set(CgroupGuest_MISSING "")
if(NOT CGROUP_GUEST_QEMU)
  list(APPEND CgroupGuest_MISSING "no qemu-system-x86_64 (Debian package qemu-system-x86)")
endif()
if(NOT CGROUP_GUEST_BUSYBOX)
  list(APPEND CgroupGuest_MISSING "no statically linked busybox (Debian package busybox-static)")
endif()
if(NOT CGROUP_GUEST_KERNEL)
  list(APPEND CgroupGuest_MISSING "no kernel (tests/guest/fetch_kernel.sh build/guest-kernel)")
endif()
list(JOIN CgroupGuest_MISSING ", " CgroupGuest_MISSING)
find_package_handle_standard_args(CgroupGuest
  REQUIRED_VARS CGROUP_GUEST_QEMU CGROUP_GUEST_BUSYBOX CGROUP_GUEST_KERNEL
  REASON_FAILURE_MESSAGE "${CgroupGuest_MISSING}")
