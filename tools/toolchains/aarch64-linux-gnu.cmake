# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu). The
# programs the build and the tests run (the song's generators, the test executables) run under
# qemu-aarch64 from qemu-user, with the target's own C and C++ libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VORN_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_TARGET_TRIPLE}-g++)

# The target's libraries and headers live under /usr/aarch64-linux-gnu; programs of the build
# machine (pkg-config, the emulator) are found on the ordinary path.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# -L: where the emulated program's dynamic loader and shared libraries are.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU_AARCH64} -L /usr/${VORN_TARGET_TRIPLE})
