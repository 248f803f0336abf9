# Writes qv_os_version.h into a folder, from include/qv_os_version.h.in and the version in the
# project() line of the top-level CMakeLists.txt, so that every build of the sources (the library's
# own and the fuzz targets') numbers the version alike.
#   qv_os_version_header(<folder>)
set(QV_OS_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(qv_os_version_header folder)
  file(STRINGS ${QV_OS_SOURCE_ROOT}/CMakeLists.txt line REGEX "^project\\(qv_os VERSION ")
  if(NOT line MATCHES "VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "no major.minor.patch version in the project() line of CMakeLists.txt")
  endif()
  set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_2})
  set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_3})
  if(PROJECT_VERSION_MINOR GREATER 999 OR PROJECT_VERSION_PATCH GREATER 999)
    message(FATAL_ERROR "the minor version and the patch level must stay below 1000")
  endif()
  math(EXPR QV_OS_VERSION_NUMBER
       "${PROJECT_VERSION_MAJOR} * 1000000 + ${PROJECT_VERSION_MINOR} * 1000 + ${PROJECT_VERSION_PATCH}")
  configure_file(${QV_OS_SOURCE_ROOT}/include/qv_os_version.h.in ${folder}/qv_os_version.h @ONLY)
endfunction()
