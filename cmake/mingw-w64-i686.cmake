# Cross build for Windows x86 (32-bit) with MinGW-w64; executables run under 32-bit Wine.
set(QV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
