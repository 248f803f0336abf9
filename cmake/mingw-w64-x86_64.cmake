# Cross build for Windows x64 with MinGW-w64; executables run under Wine.
set(QV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
