# nlohmann-json for the Windows cross build: the build machine's headers (header-only).
include(${CMAKE_CURRENT_LIST_DIR}/../host_headers.cmake)
zema_host_headers(nlohmann_json::nlohmann_json nlohmann)
