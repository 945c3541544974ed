# Cross-builds for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake
# windows/build does exactly that.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMA_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEMA_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${ZEMA_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${ZEMA_MINGW_TRIPLET}-objdump)

# Libraries and headers come from the cross toolchain only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEMA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The two header-only libraries of the simulated host are the build machine's, seen
# through a folder of their own (windows/cmake/): the build machine's /usr/include must
# never reach the cross compiler.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake/nlohmann_json CACHE PATH "")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake/CLI11 CACHE PATH "")
