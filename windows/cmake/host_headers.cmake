# zema_host_headers(TARGET FOLDER VERSION_FILE): an imported target for a header-only
# library of the build machine (/usr/include/FOLDER). The cross compiler sees it through
# <build>/host-headers/, which holds links to such folders and nothing else.
function(zema_host_headers target folder)
  set(source /usr/include/${folder})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "${source} is missing: tools/install-deps installs it")
  endif()
  set(headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${headers})
  if(NOT EXISTS ${headers}/${folder})
    file(CREATE_LINK ${source} ${headers}/${folder} SYMBOLIC)
  endif()
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${headers})
  endif()
endfunction()
