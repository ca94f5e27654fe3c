# The page: index.html (from web/shell.html), index.js, index.wasm and index.data (the fonts),
# written to the build folder's "site" folder.
set(web_site "${CMAKE_BINARY_DIR}/site")
file(MAKE_DIRECTORY "${web_site}")
add_executable(twotaps ${CMAKE_CURRENT_SOURCE_DIR}/web_main.cpp)
target_link_libraries(twotaps PRIVATE twotaps_app twotaps_warnings)
set_target_properties(twotaps PROPERTIES OUTPUT_NAME index SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY "${web_site}")
set(web_dir "${PROJECT_SOURCE_DIR}/web")
target_link_options(twotaps PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
  -sEXPORTED_FUNCTIONS=_main,_twotaps_web_back -sEXPORTED_RUNTIME_METHODS=callMain
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js
  --shell-file "${web_dir}/shell.html" --pre-js "${web_dir}/pre.js"
  "--preload-file=${CMAKE_BINARY_DIR}/fonts/DejaVuSans.ttf@/fonts/DejaVuSans.ttf"
  "--preload-file=${CMAKE_BINARY_DIR}/fonts/DejaVuSans-Bold.ttf@/fonts/DejaVuSans-Bold.ttf")
set_property(TARGET twotaps APPEND PROPERTY LINK_DEPENDS "${web_dir}/shell.html" "${web_dir}/pre.js")
