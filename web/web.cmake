# The project's front-end package in the build: `npm ci` into BUILD/web (from the
# committed package-lock.json, so every build gets the same three.js, esbuild and
# playwright-core), and zema_web_bundle() to bundle one page into one script.
#
#   include(${PROJECT_SOURCE_DIR}/web/web.cmake)
#   zema_web_bundle(view src/pages/view.js)   # -> ${ZEMA_WEB_BUILD_DIR}/view.js, target zema_web_view
#
# ZEMA_WEB_MODULES is the node_modules folder, for tests that drive Chromium with
# playwright-core (node's createRequire on it).
include_guard(GLOBAL)

find_program(ZEMA_NODE node REQUIRED)
find_program(ZEMA_NPM npm REQUIRED)

# Cached, so that every folder that uses the package sees them, whichever included this
# file first (the guard keeps a second include from defining the targets twice).
set(ZEMA_WEB_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(ZEMA_WEB_BUILD_DIR ${CMAKE_BINARY_DIR}/web CACHE INTERNAL "")
set(ZEMA_WEB_MODULES ${ZEMA_WEB_BUILD_DIR}/node_modules CACHE INTERNAL "")
set(ZEMA_WEB_INSTALLED ${ZEMA_WEB_BUILD_DIR}/npm-ci.stamp CACHE INTERNAL "")
file(MAKE_DIRECTORY ${ZEMA_WEB_BUILD_DIR})

add_custom_command(
  OUTPUT ${ZEMA_WEB_INSTALLED}
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEMA_WEB_SOURCE_DIR}/package.json ${ZEMA_WEB_SOURCE_DIR}/package-lock.json
          ${ZEMA_WEB_BUILD_DIR}/
  COMMAND ${ZEMA_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${ZEMA_WEB_INSTALLED}
  WORKING_DIRECTORY ${ZEMA_WEB_BUILD_DIR}
  DEPENDS ${ZEMA_WEB_SOURCE_DIR}/package.json ${ZEMA_WEB_SOURCE_DIR}/package-lock.json
  COMMENT "npm ci: the front-end package's modules in ${ZEMA_WEB_BUILD_DIR}"
  VERBATIM)
add_custom_target(zema_web_modules DEPENDS ${ZEMA_WEB_INSTALLED})

file(GLOB_RECURSE ZEMA_WEB_SOURCES CONFIGURE_DEPENDS ${ZEMA_WEB_SOURCE_DIR}/src/*)
set(ZEMA_WEB_SOURCES ${ZEMA_WEB_SOURCES} CACHE INTERNAL "")

function(zema_web_bundle name entry)
  set(output ${ZEMA_WEB_BUILD_DIR}/${name}.js)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${ZEMA_NODE} ${ZEMA_WEB_SOURCE_DIR}/build.mjs ${entry} ${output} ${ZEMA_WEB_MODULES}
    WORKING_DIRECTORY ${ZEMA_WEB_SOURCE_DIR}
    DEPENDS ${ZEMA_WEB_INSTALLED} ${ZEMA_WEB_SOURCES} ${ZEMA_WEB_SOURCE_DIR}/build.mjs
    COMMENT "esbuild: the page ${name} in one script"
    VERBATIM)
  add_custom_target(zema_web_${name} DEPENDS ${output})
  # After the modules' target: otherwise a parallel build of a fresh folder runs `npm ci`
  # in both targets at once, and one wipes the modules the other is filling.
  add_dependencies(zema_web_${name} zema_web_modules)
endfunction()
