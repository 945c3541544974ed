# The Windows build (windows/README.md): the plug-in as zema.dll, the simulated host as
# libzema_simhost.dll and zema-host.exe, and the tests that run them under Wine.
# Included from the top CMakeLists.txt when building for Windows.

# The plug-in: a self-contained DLL that exports ufusr and ufusr_ask_unload only and
# imports the host operations from the host's library, here the simulated host's DLL.
# Its files and clock are the C runtime's own (platform/zema_platform.h), and so is its
# formatted writing: the CRT's printf, not the compiler's replacement.
target_compile_definitions(zema_plugin_objects PRIVATE __USE_MINGW_ANSI_STDIO=0)
set_target_properties(zema PROPERTIES PREFIX "" OUTPUT_NAME zema)
set(ZEMA_HOST_IMPORT_LIBRARIES "" CACHE STRING
    "The host's own import libraries for the plug-in to link with (default: the simulated host's DLL)")
set(ZEMA_HOST_DLLS "" CACHE STRING "The DLLs those import libraries import from (for the DLL tables test)")
if(ZEMA_HOST_IMPORT_LIBRARIES)
  target_link_libraries(zema PRIVATE ${ZEMA_HOST_IMPORT_LIBRARIES})
  set(host_dlls ${ZEMA_HOST_DLLS})
else()
  target_link_libraries(zema PRIVATE zema_simhost)
  set(host_dlls libzema_simhost.dll)
endif()
target_link_options(zema PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-undefined)

# The simulated host: zema-host.exe uses its C++ interface, so every symbol is exported.
# The plug-in's files are the C runtime's on Windows: the host's own stand-in for them
# (sim/serve/platform_calls.cpp) is not built.
set_source_files_properties(${PROJECT_SOURCE_DIR}/sim/serve/platform_calls.cpp TARGET_DIRECTORY zema_sim_serve
                            PROPERTIES HEADER_FILE_ONLY ON)
target_link_options(zema_simhost PRIVATE -Wl,--export-all-symbols)
# Windows finds a DLL beside the program that loads it.
set_target_properties(zema_simhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# zema-host.exe and the host DLL share the compiler's C++ runtime DLLs, copied beside them.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "the cross compiler's ${runtime} was not found")
  endif()
  add_custom_command(TARGET zema-host POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_path} $<TARGET_FILE_DIR:zema-host>
                     VERBATIM)
endforeach()

# The Windows tests: the DLL's export and import tables, and every golden run under Wine
# (which needs the plug-in built for the simulated host).
enable_testing()
add_test(NAME windows_dll_tables
         COMMAND ${PROJECT_SOURCE_DIR}/windows/dll-tables-test ${CMAKE_OBJDUMP} $<TARGET_FILE:zema> ${host_dlls})
if(NOT ZEMA_HOST_IMPORT_LIBRARIES)
  add_test(NAME windows_golden_runs_under_wine
           COMMAND ${PROJECT_SOURCE_DIR}/windows/wine-test ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(windows_golden_runs_under_wine PROPERTIES TIMEOUT 900)
endif()
