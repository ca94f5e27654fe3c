# Test of check_layers.cmake: plants includes into a copy of the real tree and checks that each
# crossing include fails the check with its file and line, and that allowed ones pass.
#
#   cmake -DSOURCE_DIR=src -DRULES=layers.txt -DSCRIPT=check_layers.cmake -DWORK_DIR=dir
#         [-DTESTS_DIR=tests -DTEST_RULES=test_layers.txt] -P test_check_layers.cmake
# With the tests' tree and rules it plants includes into a copy of tests/ as well.
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK_DIR}/src)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/ DESTINATION ${tree})

set(test_tree ${WORK_DIR}/tests)
if(TESTS_DIR)
  file(COPY ${TESTS_DIR}/ DESTINATION ${test_tree})
endif()

# Runs the check on the copied src/ (`root` "src") or tests/ ("tests").
function(run_check out_code out_text)
  if(root STREQUAL "tests")
    set(arguments -DSOURCE_DIR=${test_tree} -DRULES=${TEST_RULES} -DLAYERS_DIR=${tree} -DLAYER_RULES=${RULES})
  else()
    set(arguments -DSOURCE_DIR=${tree} -DRULES=${RULES})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} -P ${SCRIPT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_code} ${code} PARENT_SCOPE)
  set(${out_text} "${output}" PARENT_SCOPE)
endfunction()

set(failures 0)
set(root src)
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
  "platform/redis/database_redis.cpp|#include \"platform/db/database_tree.h\"|pass"
  "platform/window/sdl_window.cpp|#include <SDL_ttf.h>|pass"
  "stack/destroy_block.cpp|// #include \"platform/window/sdl_window.h\"|pass")

# The tests' folders: each may include what its program links (tests/CMakeLists.txt); its own
# fixtures and the helpers of tests/support belong to no layer.
set(test_cases
  "core/error_test.cpp|#include \"kit/ui_kit.h\"|is in src/kit/, and tests/core may include only core"
  "road/ground_parts_test.cpp|#include \"road/scene/road_scene.h\"|is in src/road/scene/, and tests/road may include only road"
  "core/error_test.cpp|#include \"support/test_engine.h\"|pass"
  "road/scene/runner_test.cpp|#include \"app/runner.h\"|pass"
  "online/push_command_test.cpp|#include \"platform/redis/database_redis.h\"|pass")

set(all_cases "")
foreach(case IN LISTS cases)
  list(APPEND all_cases "src|${case}")
endforeach()
if(TESTS_DIR)
  foreach(case IN LISTS test_cases)
    list(APPEND all_cases "tests|${case}")
  endforeach()
endif()
foreach(case IN LISTS all_cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 root)
  list(GET parts 1 file)
  list(GET parts 2 planted)
  list(GET parts 3 expected)
  set(base ${tree})
  if(root STREQUAL "tests")
    set(base ${test_tree})
  endif()
  file(READ ${base}/${file} original)
  string(REGEX MATCHALL "\n" newlines "${original}")
  list(LENGTH newlines lines)
  math(EXPR line "${lines} + 1")
  file(APPEND ${base}/${file} "${planted}\n")
  run_check(code output)
  file(WRITE ${base}/${file} "${original}")
  if(expected STREQUAL "pass")
    if(NOT code EQUAL 0)
      message(SEND_ERROR "${root}/${file}: \"${planted}\" is allowed, yet the check failed:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
    continue()
  endif()
  string(FIND "${output}" "${root}/${file}:${line}: " at_line)
  string(FIND "${output}" "${expected}" at_message)
  if(code EQUAL 0 OR at_line EQUAL -1 OR at_message EQUAL -1)
    message(SEND_ERROR "${root}/${file}: \"${planted}\" should fail at line ${line} with \"${expected}\"; "
                       "the check said (exit ${code}):\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check failed")
endif()
