# The web front end: npm installs the build's packages, Vite builds the pages
# into the build directory, and pack_assets turns that output into the asset
# table compiled into morva_core.

find_program(MORVA_NODE node)
find_program(MORVA_NPM npm)
if(NOT MORVA_NODE OR NOT MORVA_NPM)
  message(FATAL_ERROR "The web pages are built with Node.js and npm; scripts/setup installs them.")
endif()

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED)
target_link_libraries(morva_core PUBLIC PkgConfig::BROTLI OpenSSL::Crypto)

set(MORVA_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(MORVA_WEB_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(MORVA_WEB_OUT ${CMAKE_BINARY_DIR}/generated)

# npm ci when node_modules is missing or older than the lock file.
set(MORVA_NPM_STAMP ${MORVA_WEB_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${MORVA_NPM_STAMP}
  COMMAND ${MORVA_NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${MORVA_WEB_DIR}/package.json ${MORVA_WEB_DIR}/package-lock.json
  WORKING_DIRECTORY ${MORVA_WEB_DIR}
  COMMENT "Installing the web build's packages"
  VERBATIM)

file(GLOB_RECURSE MORVA_WEB_SOURCES CONFIGURE_DEPENDS ${MORVA_WEB_DIR}/src/*)
file(GLOB MORVA_WEB_PAGES CONFIGURE_DEPENDS ${MORVA_WEB_DIR}/*.html)
file(GLOB MORVA_WEB_ART CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/assets/art/mark.png
  ${CMAKE_SOURCE_DIR}/assets/art/portraits/*.jpg)

set(MORVA_WEB_STAMP ${CMAKE_BINARY_DIR}/web/dist.stamp)
add_custom_command(
  OUTPUT ${MORVA_WEB_STAMP}
  COMMAND ${MORVA_NODE} node_modules/vite/bin/vite.js build --logLevel warn --emptyOutDir --outDir ${MORVA_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${MORVA_WEB_STAMP}
  DEPENDS ${MORVA_NPM_STAMP} ${MORVA_WEB_DIR}/vite.config.js ${MORVA_WEB_DIR}/placeholder-art.js ${MORVA_WEB_SOURCES} ${MORVA_WEB_PAGES} ${MORVA_WEB_ART}
  WORKING_DIRECTORY ${MORVA_WEB_DIR}
  COMMENT "Building the web pages"
  VERBATIM)

add_executable(morva_pack_assets ${CMAKE_SOURCE_DIR}/tools/pack_assets.cpp)
target_link_libraries(morva_pack_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
# A build-time tool: no sanitizers, so packing stays fast in the test build.
set_property(TARGET morva_pack_assets PROPERTY COMPILE_OPTIONS -Wall -Wextra -Werror -O2)
set_property(TARGET morva_pack_assets PROPERTY LINK_OPTIONS "")

add_custom_command(
  OUTPUT ${MORVA_WEB_OUT}/web_assets.bin ${MORVA_WEB_OUT}/web_assets_table.cpp
  COMMAND morva_pack_assets ${MORVA_WEB_DIST} ${MORVA_WEB_OUT}/web_assets.bin ${MORVA_WEB_OUT}/web_assets_table.cpp
          popover,offline,tokens
  DEPENDS morva_pack_assets ${MORVA_WEB_STAMP}
  COMMENT "Packing the asset table"
  VERBATIM)

target_sources(morva_core PRIVATE ${MORVA_WEB_OUT}/web_assets_table.cpp)
morva_embed(morva_core web_assets ${MORVA_WEB_OUT}/web_assets.bin)
