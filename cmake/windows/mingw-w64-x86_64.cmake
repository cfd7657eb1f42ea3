# Cross build for Windows x86-64 with Debian's MinGW-w64 GCC, POSIX thread model: the win32
# model lacks std::thread and std::mutex, which Qt and our coroutines need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVANEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOVANEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVANEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVANEL_MINGW_TRIPLET}-windres)

# Libraries, headers and CMake packages come from the MinGW sysroot and from the prefix the
# Windows dependencies are installed into, never from the Linux system; programs (the host
# Qt's moc, rcc and uic among them) come from the Linux system.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TOVANEL_MINGW_TRIPLET})
if(DEFINED ENV{TOVANEL_WINDOWS_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{TOVANEL_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
