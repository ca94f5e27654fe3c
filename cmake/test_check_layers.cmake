# Test of check_layers.cmake: plants includes into a copy of the real tree and checks that each
# crossing include fails the check with its file and line, and that allowed ones pass.
#
#   cmake -DSOURCE_DIR=src -DRULES=layers.txt -DSCRIPT=check_layers.cmake -DWORK_DIR=dir -P test_check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK_DIR}/src)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/ DESTINATION ${tree})

function(run_check out_code out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DRULES=${RULES} -P ${SCRIPT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_code} ${code} PARENT_SCOPE)
  set(${out_text} "${output}" PARENT_SCOPE)
endfunction()

set(failures 0)
run_check(code output)
if(NOT code EQUAL 0)
  message(SEND_ERROR "the copied tree fails the check before anything is planted:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()

# file | planted line | "pass", or the message the check must print after FILE:LINE
set(cases
  "stack/the_stack.h|#include \"platform/redis/database_redis.h\"|\"platform/redis/database_redis.h\" is in platform/redis/, and stack may include only stack, core"
  "core/engine.cpp|#include \"local/sound_manager.h\"|\"local/sound_manager.h\" is in local/, and core may include only core ("
  "road/play_state.cpp|  #  include \"../platform/window/sdl_window.h\"|is in platform/window/, and road may include only road, core"
  "digits/number_object.cpp|#include \"stack/the_stack.h\"|is in stack/, and digits may include only digits, core"
  "online/submission.cpp|#include \"app/runner.h\"|is in app/, and online may include only online, core"
  "stack/the_stack.cpp|#include \"kit/ui_kit.h\"|is in kit/, and stack may include only stack, core"
  "stack/scene/stack_bot.cpp|#include \"road/scene/road_scene.h\"|is in road/scene/, and stack/scene may include only stack/scene, stack, kit"
  "platform/audio/sdl_audio.cpp|#include \"platform/render/sdl_renderer.h\"|is in platform/render/, and platform/audio may include only platform/audio, core"
  "road/play_state.cpp|#include <SDL.h>|<SDL.h> is a sdl header, and road does not link sdl"
  "local/gem_controller.cpp|#include <hiredis/hiredis.h>|<hiredis/hiredis.h> is a hiredis header"
  "kit/ui_kit.cpp|#include <hiredis/hiredis.h>|<hiredis/hiredis.h> is a hiredis header, and kit does not link hiredis"
  "ads/ad_manager.cpp|#include <btBulletDynamicsCommon.h>|is a bullet header"
  "stack/the_stack.cpp|#include \"online/data_controller.h\"|pass"
  "stack/scene/stack_scene.cpp|#include \"kit/ui_kit.h\"|pass"
  "app/runner.cpp|#include \"platform/redis/database_redis.h\"|pass"
  "platform/redis/desktop/database_redis.cpp|#include \"platform/db/database_tree.h\"|pass"
  "platform/window/sdl_window.cpp|#include <SDL_ttf.h>|pass"
  "stack/destroy_block.cpp|// #include \"platform/window/sdl_window.h\"|pass")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 planted)
  list(GET parts 2 expected)
  file(READ ${tree}/${file} original)
  string(REGEX MATCHALL "\n" newlines "${original}")
  list(LENGTH newlines lines)
  math(EXPR line "${lines} + 1")
  file(APPEND ${tree}/${file} "${planted}\n")
  run_check(code output)
  file(WRITE ${tree}/${file} "${original}")
  if(expected STREQUAL "pass")
    if(NOT code EQUAL 0)
      message(SEND_ERROR "src/${file}: \"${planted}\" is allowed, yet the check failed:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
    continue()
  endif()
  string(FIND "${output}" "src/${file}:${line}: " at_line)
  string(FIND "${output}" "${expected}" at_message)
  if(code EQUAL 0 OR at_line EQUAL -1 OR at_message EQUAL -1)
    message(SEND_ERROR "src/${file}: \"${planted}\" should fail at line ${line} with \"${expected}\"; "
                       "the check said (exit ${code}):\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check failed")
endif()
