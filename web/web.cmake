# The WebAssembly build's libraries (scripts/web.sh configures it with emcmake). They come from
# TWOTAPS_WEB_PREFIX, the install prefix that scripts/web-libs.sh built from Debian's sources; the
# targets get the names the native build's pkg-config modules give, so the folders' CMake files
# stay the same.
set(TWOTAPS_WEB_PREFIX "" CACHE PATH "install prefix of the WebAssembly libraries")
if(NOT TWOTAPS_WEB_PREFIX OR NOT EXISTS "${TWOTAPS_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "TWOTAPS_WEB_PREFIX must name the folder that scripts/web-libs.sh built")
endif()
set(web_lib "${TWOTAPS_WEB_PREFIX}/lib")
# pkg-config sees only the WebAssembly libraries: optional host libraries (X11, FriBidi) are not
# found, so the folders leave out what needs them.
set(ENV{PKG_CONFIG_LIBDIR} "${web_lib}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig QUIET)

# Every file of the project sees <coroutine>, <SDL.h> and <nlohmann/json.hpp>; the JSON headers
# are the host's (header-only), reached through a folder of their own so that no other host
# header is on the path.
set(web_json_include "${CMAKE_BINARY_DIR}/web-json-include")
file(MAKE_DIRECTORY "${web_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${web_json_include}/nlohmann" SYMBOLIC)
include_directories(SYSTEM "${PROJECT_SOURCE_DIR}/web/include")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${web_json_include}")
add_library(Threads::Threads INTERFACE IMPORTED)
# hiredis's reply reader and command formatter for the page's Redis client (its own prefix from
# scripts/web-libs.sh); the WebSocket it speaks through is Emscripten's websocket.h.
set(TWOTAPS_WEB_HIREDIS_PREFIX "" CACHE PATH "install prefix of hiredis for WebAssembly")
if(NOT TWOTAPS_WEB_HIREDIS_PREFIX OR NOT EXISTS "${TWOTAPS_WEB_HIREDIS_PREFIX}/lib/libhiredis.a")
  message(FATAL_ERROR "TWOTAPS_WEB_HIREDIS_PREFIX must name the hiredis folder that scripts/web-libs.sh built")
endif()
add_library(PkgConfig::HIREDIS INTERFACE IMPORTED)
target_include_directories(PkgConfig::HIREDIS INTERFACE "${TWOTAPS_WEB_HIREDIS_PREFIX}/include")
target_link_libraries(PkgConfig::HIREDIS INTERFACE "${TWOTAPS_WEB_HIREDIS_PREFIX}/lib/libhiredis.a" -lwebsocket.js)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE "${TWOTAPS_WEB_PREFIX}/include/SDL2"
  "${TWOTAPS_WEB_PREFIX}/include")
target_link_libraries(PkgConfig::SDL2 INTERFACE "${web_lib}/libSDL2_ttf.a" "${web_lib}/libSDL2_mixer.a"
  "${web_lib}/libSDL2_image.a" "${web_lib}/libfreetype.a" "${web_lib}/libSDL2.a")

add_library(PkgConfig::BULLET INTERFACE IMPORTED)
target_include_directories(PkgConfig::BULLET INTERFACE "${TWOTAPS_WEB_PREFIX}/include/bullet")
target_link_libraries(PkgConfig::BULLET INTERFACE "${web_lib}/libBulletDynamics.a"
  "${web_lib}/libBulletCollision.a" "${web_lib}/libLinearMath.a")

# The optimisation of our code and of wasm-opt at the link (README, "In a browser": the sizes and
# frame times of -O3, -Os and -Oz, with the libraries built either way, were measured).
set(TWOTAPS_WEB_OPT "-O3" CACHE STRING "optimisation flag of the web build (-O3, -Os, -Oz)")
set(CMAKE_CXX_FLAGS_RELEASE "${TWOTAPS_WEB_OPT} -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "${TWOTAPS_WEB_OPT} -DNDEBUG")

# Exceptions: the code catches them (parsing, transactions); WebAssembly's own are the cheap kind.
# USE_SDL=0: Emscripten's own SDL 1 headers would otherwise come first.
add_compile_options(-fwasm-exceptions -sUSE_SDL=0 -Wno-deprecated-experimental-coroutine
  -Wno-unknown-warning-option)
add_link_options(-fwasm-exceptions -sUSE_SDL=0)
