# Builds the web app with Vite into ${VELK_DIST_DIR}, compresses it into the asset table
# and makes the library velk_embedded_assets that carries it.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(VELK_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VELK_ASSET_OUT ${CMAKE_BINARY_DIR}/generated/assets)

add_executable(velk_asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp
  ${CMAKE_SOURCE_DIR}/src/assets/asset_index_builder.cpp)
target_include_directories(velk_asset_pack PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velk_asset_pack PRIVATE PkgConfig::BROTLIENC)

# The program linked without its pages: what it links names the system libraries in the
# page's third-party notices (the pages are built before the program itself can link).
set(VELK_PROBE_DIR ${CMAKE_BINARY_DIR}/link-probe)
file(WRITE ${VELK_PROBE_DIR}/pages/index.html "<!doctype html><title>link probe</title>\n")
add_custom_command(
  OUTPUT ${VELK_PROBE_DIR}/assets_index.cpp ${VELK_PROBE_DIR}/assets.S ${VELK_PROBE_DIR}/assets.bin
  COMMAND velk_asset_pack ${VELK_PROBE_DIR}/pages ${VELK_PROBE_DIR}/cache ${VELK_PROBE_DIR}
  DEPENDS velk_asset_pack
  COMMENT "Packing the link probe's placeholder page"
  VERBATIM)
set_source_files_properties(${VELK_PROBE_DIR}/assets.S PROPERTIES OBJECT_DEPENDS ${VELK_PROBE_DIR}/assets.bin)
add_executable(velk_link_probe ${CMAKE_SOURCE_DIR}/src/main.cpp ${VELK_PROBE_DIR}/assets_index.cpp ${VELK_PROBE_DIR}/assets.S)
velk_link_modules(velk_link_probe release)
target_link_libraries(velk_link_probe PRIVATE velk_assets)

file(GLOB_RECURSE VELK_WEB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.ts ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.css
  ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.json ${CMAKE_SOURCE_DIR}/web/*.svg
  ${CMAKE_SOURCE_DIR}/web/*.png ${CMAKE_SOURCE_DIR}/web/*.md ${CMAKE_SOURCE_DIR}/web/public/*)
list(FILTER VELK_WEB_SOURCES EXCLUDE REGEX "\\.test\\.ts$")

set(VELK_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)
add_custom_command(
  OUTPUT ${VELK_WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VELK_DIST_DIR=${VELK_DIST_DIR} VELK_NOTICES_ELF=$<TARGET_FILE:velk_link_probe>
          VELK_DILMO_API_ORIGIN=${VELK_DILMO_API_ORIGIN} VELK_DILMO_CLIENT_ID=${VELK_DILMO_CLIENT_ID}
          VELK_ACCOUNT_CONTENT_HOST=${VELK_ACCOUNT_CONTENT_HOST}
          ${CMAKE_SOURCE_DIR}/node_modules/.bin/vite build --logLevel warn
  COMMAND node ${CMAKE_SOURCE_DIR}/scripts/build-sw.mjs ${VELK_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${VELK_WEB_STAMP}
  DEPENDS ${VELK_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${CMAKE_SOURCE_DIR}/package.json
          ${CMAKE_SOURCE_DIR}/scripts/build-sw.mjs ${CMAKE_SOURCE_DIR}/scripts/notices/generate.mjs
          ${CMAKE_SOURCE_DIR}/scripts/notices/vite-plugin.mjs velk_link_probe ${VELK_DILMO_SETTINGS_HEADER}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the web app"
  VERBATIM)

add_custom_command(
  OUTPUT ${VELK_ASSET_OUT}/assets_index.cpp ${VELK_ASSET_OUT}/assets.S ${VELK_ASSET_OUT}/assets.bin
  COMMAND velk_asset_pack ${VELK_DIST_DIR} ${CMAKE_BINARY_DIR}/asset-cache ${VELK_ASSET_OUT}
  DEPENDS ${VELK_WEB_STAMP} velk_asset_pack
  COMMENT "Compressing the web app into the asset table"
  VERBATIM)

set_source_files_properties(${VELK_ASSET_OUT}/assets.S PROPERTIES
  OBJECT_DEPENDS ${VELK_ASSET_OUT}/assets.bin)
add_library(velk_embedded_assets STATIC ${VELK_ASSET_OUT}/assets_index.cpp ${VELK_ASSET_OUT}/assets.S)
target_link_libraries(velk_embedded_assets PUBLIC velk_assets)
