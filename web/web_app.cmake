# The program of the page: index.js, index.wasm and index.data (the fonts), written to the build
# folder's "site" folder; scripts/web.sh adds index.html (web/shell.html). Emscripten's own HTML
# output is not used: Debian's emcc 3.1.6 fails calling its HTML minifier.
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
  -sEXPORTED_FUNCTIONS=_main,_twotaps_web_back -sEXPORTED_RUNTIME_METHODS=callMain
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js
  # SDL's audio and timers call these Emscripten library functions.
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${web_dir}/library_functions.json"
  --pre-js "${web_dir}/pre.js"
  "--preload-file=${CMAKE_BINARY_DIR}/fonts/DejaVuSans.ttf@/fonts/DejaVuSans.ttf"
  "--preload-file=${CMAKE_BINARY_DIR}/fonts/DejaVuSans-Bold.ttf@/fonts/DejaVuSans-Bold.ttf")
set_property(TARGET twotaps APPEND PROPERTY LINK_DEPENDS "${web_dir}/pre.js")

# The frame loop leaves run() by a JavaScript exception and never comes back (the page's animation
# frame calls it from then on), so run()'s objects must outlive that exit. WebAssembly exception
# handling would run their destructors on the way out; these two files are built without it, so
# the exception passes through and every object of the run stays alive for the page's lifetime.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/runner.cpp ${app_main}
  PROPERTIES COMPILE_OPTIONS "-fno-exceptions" SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
