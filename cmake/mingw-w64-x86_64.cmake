# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers. The
# posix thread model is needed: GCC's win32 model has no std::thread.
# CTest runs the Windows programs through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZQX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZQX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZQX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZQX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZQX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe per program: no MinGW runtime DLLs to carry along.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ZQX_WINE NAMES wine wine64)
if(ZQX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQX_WINE})
endif()
