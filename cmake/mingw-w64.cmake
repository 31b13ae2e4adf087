# What both Windows toolchains share; each sets LUMO_MINGW_TARGET (the compilers' triplet) and the processor first.
# The -posix compilers, because std::mutex and std::thread need the POSIX thread model of mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${LUMO_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMO_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMO_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMO_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only where mingw-w64 libraries would be, never at the Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${LUMO_MINGW_TARGET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes and the thread library linked in, so that a DLL or program imports system libraries only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
