# 64-bit Windows with Debian's mingw-w64 (POSIX threads). The libraries built for
# it live under BRINDLEWAX_WINDOWS_PREFIX; programs run under Wine when CMake or
# CTest runs them (test discovery, ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix is passed on the command line once and handed to CMake's
# try_compile projects through the environment.
if(BRINDLEWAX_WINDOWS_PREFIX)
  set(ENV{BRINDLEWAX_WINDOWS_PREFIX} "${BRINDLEWAX_WINDOWS_PREFIX}")
else()
  set(BRINDLEWAX_WINDOWS_PREFIX "$ENV{BRINDLEWAX_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BRINDLEWAX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained program per target: no MinGW runtime DLLs to ship beside it.
# GCC 12 defines std::type_info::operator== both inline in a header and in
# libstdc++; linked statically in C++23 the two clash, and they are the same code.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
