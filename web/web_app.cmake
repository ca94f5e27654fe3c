# The program of the page: index.js and index.wasm, written to the build folder's "site" folder;
# scripts/web.sh makes the site from them (web/site.mjs: index.html from web/shell.html, the fonts,
# icons, manifest and service worker, every file named after its content and precompressed).
# The page fetches the fonts itself (web/loader.js counts every file on the loading bar) and
# writes them into /fonts before main runs. Emscripten's own HTML output is not used: Debian's
# emcc 3.1.6 fails calling its HTML minifier.
set(web_site "${CMAKE_BINARY_DIR}/site")
file(MAKE_DIRECTORY "${web_site}")
add_executable(twotaps ${app_main})
target_link_libraries(twotaps PRIVATE twotaps_app twotaps_warnings)
set_target_properties(twotaps PROPERTIES OUTPUT_NAME index SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${web_site}")
set(web_dir "${PROJECT_SOURCE_DIR}/web")
target_link_options(twotaps PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
  -sEXPORTED_FUNCTIONS=_main,_twotaps_web_back,_twotaps_web_text,_twotaps_web_text_key,_twotaps_web_label,_twotaps_web_press
  -sEXPORTED_RUNTIME_METHODS=callMain,ccall
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js
  # SDL's audio and timers call these Emscripten library functions.
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${web_dir}/library_functions.json"
  # SHELL: keeps both --pre-js (CMake removes repeated options).
  "SHELL:--pre-js ${web_dir}/pre.js" "SHELL:--pre-js ${web_dir}/storage.js")
set_property(TARGET twotaps APPEND PROPERTY LINK_DEPENDS "${web_dir}/pre.js;${web_dir}/storage.js")

# The icons of the page's manifest and its favicon, drawn by the program's own icon code: the
# desktop's icon writer built for Node, which scripts/web.sh runs on the build machine.
add_executable(twotaps_icons ${PROJECT_SOURCE_DIR}/data/write_icons.cpp)
target_link_libraries(twotaps_icons PRIVATE twotaps_app PkgConfig::SDL2 twotaps_warnings)
set_target_properties(twotaps_icons PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")
target_link_options(twotaps_icons PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
  # One file: this Emscripten fetches a .wasm beside it with Node's fetch, which takes no paths.
  -sSINGLE_FILE=1)
