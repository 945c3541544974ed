# The version of the build machine's CLI11 (architecture-independent).
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake OPTIONAL RESULT_VARIABLE found)
if(NOT found)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
