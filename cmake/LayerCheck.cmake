# The layers of src/ as the build declares them: folder src/NAME is the library twotaps_NAME, and
# the twotaps_* libraries it links are the folders its sources may include. The SDL2, Bullet and
# hiredis headers belong to the folders that link those libraries. twotaps_check_layers() writes
# these rules to layers.txt, checks the includes on every build (target twotaps_layers) and adds
# tests of the check itself. Tests and benchmarks may include everything.

set(TWOTAPS_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

# Imported library target → the header group check_layers.cmake knows it by.
set(twotaps_external_PkgConfig::SDL2 sdl)
set(twotaps_external_PkgConfig::BULLET bullet)
set(twotaps_external_PkgConfig::HIREDIS hiredis)

function(twotaps_layer_rule folder out)
  set(target twotaps_${folder})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "src/${folder} has no library ${target}: declare it and its dependencies in "
                        "src/${folder}/CMakeLists.txt (twotaps_library(${target} DEPS ...))")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  set(deps "")
  set(externals "")
  foreach(link IN LISTS links)
    # A library linked only where the build has it: $<TARGET_NAME_IF_EXISTS:NAME>.
    if(link MATCHES "^\\$<TARGET_NAME_IF_EXISTS:(.+)>$")
      set(link "${CMAKE_MATCH_1}")
    endif()
    string(REGEX REPLACE "^twotaps_" "" dep "${link}")
    if(NOT dep STREQUAL link AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${dep})
      list(APPEND deps ${dep})
    elseif(DEFINED twotaps_external_${link})
      list(APPEND externals ${twotaps_external_${link}})
    endif()
  endforeach()
  list(JOIN deps " " deps)
  list(JOIN externals " " externals)
  set(${out} "${folder}: ${deps} | ${externals}" PARENT_SCOPE)
endfunction()

function(twotaps_check_layers)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*)
  set(rules "")
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
      twotaps_layer_rule(${folder} rule)
      string(APPEND rules "${rule}\n")
    endif()
  endforeach()
  set(rules_file ${PROJECT_BINARY_DIR}/layers.txt)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.hpp
       ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(stamp ${PROJECT_BINARY_DIR}/layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DRULES=${rules_file} -DSTAMP=${stamp}
            -P ${TWOTAPS_LAYER_SCRIPT}
    DEPENDS ${sources} ${rules_file} ${TWOTAPS_LAYER_SCRIPT}
    COMMENT "Checking the includes of src/ against the layers' dependencies" VERBATIM)
  add_custom_target(twotaps_layers ALL DEPENDS ${stamp})
  # Building any library of src/ (and so the program) checks first.
  foreach(folder IN LISTS folders)
    if(TARGET twotaps_${folder})
      add_dependencies(twotaps_${folder} twotaps_layers)
    endif()
  endforeach()

  if(TWOTAPS_BUILD_TESTS)
    add_test(NAME LayerCheck.TheTreeKeepsItsLayers
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DRULES=${rules_file}
              -P ${TWOTAPS_LAYER_SCRIPT})
    add_test(NAME LayerCheck.PlantedIncludesFailWithTheirLine
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DRULES=${rules_file}
              -DSCRIPT=${TWOTAPS_LAYER_SCRIPT} -DWORK_DIR=${PROJECT_BINARY_DIR}/layer_check_test
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_check_layers.cmake)
  endif()
endfunction()
