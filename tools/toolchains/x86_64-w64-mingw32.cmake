# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler in its posix thread model
# (g++-mingw-w64-x86-64-posix), so that std::thread works. The programs the build and the tests
# run go through tools/wine-run.sh: Wine, headless, in a prefix of its own in the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORN_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORN_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORN_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and the thread library linked in: one .exe that runs on its own, without
# MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
