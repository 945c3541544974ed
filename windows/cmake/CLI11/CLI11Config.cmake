# CLI11 for the Windows cross build: the build machine's headers (header-only).
include(${CMAKE_CURRENT_LIST_DIR}/../host_headers.cmake)
zema_host_headers(CLI11::CLI11 CLI)
