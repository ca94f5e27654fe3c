# The layers of src/ as the build declares them: a folder of src/ with a CMakeLists.txt of its own,
# src/A or src/A/B, is the library twotaps_A or twotaps_A_B, and the twotaps_* libraries it links
# are the folders its sources may include. Its subfolders without a CMakeLists.txt (desktop/, web/,
# assets/) belong to it. The SDL2, Bullet and
# hiredis headers belong to the folders that link those libraries. twotaps_check_layers() writes
# these rules to layers.txt, checks the includes on every build (target twotaps_layers) and adds
# tests of the check itself. Tests and benchmarks may include everything.

set(TWOTAPS_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

# Imported library target → the header group check_layers.cmake knows it by.
set(twotaps_external_PkgConfig::SDL2 sdl)
set(twotaps_external_PkgConfig::BULLET bullet)
set(twotaps_external_PkgConfig::HIREDIS hiredis)

function(twotaps_layer_library folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} twotaps_${name} PARENT_SCOPE)
endfunction()

function(twotaps_layer_rule folder folders out)
  twotaps_layer_library(${folder} target)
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
  while(links)
    list(POP_FRONT links link)
    # A library linked only where the build has it: $<TARGET_NAME_IF_EXISTS:NAME>.
    if(link MATCHES "^\\$<TARGET_NAME_IF_EXISTS:(.+)>$")
      set(link "${CMAKE_MATCH_1}")
    endif()
    set(dep "")
    foreach(other IN LISTS folders)
      twotaps_layer_library(${other} library)
      if(library STREQUAL link)
        set(dep ${other})
      endif()
    endforeach()
    if(dep)
      list(APPEND deps ${dep})
      # A library of ours without sources of its own (twotaps_platform) stands for what it links.
      get_target_property(dep_type ${link} TYPE)
      if(dep_type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(dep_links ${link} INTERFACE_LINK_LIBRARIES)
        list(APPEND links ${dep_links})
      endif()
    elseif(DEFINED twotaps_external_${link})
      list(APPEND externals ${twotaps_external_${link}})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES deps)
  list(REMOVE_DUPLICATES externals)
  list(JOIN deps " " deps)
  list(JOIN externals " " externals)
  set(${out} "${folder}: ${deps} | ${externals}" PARENT_SCOPE)
endfunction()

function(twotaps_check_layers)
  twotaps_layer_folders(folders)
  set(rules "")
  foreach(folder IN LISTS folders)
    twotaps_layer_rule(${folder} "${folders}" rule)
    string(APPEND rules "${rule}\n")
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
    twotaps_layer_library(${folder} library)
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${library} twotaps_layers)
    endif()
  endforeach()

  if(TWOTAPS_BUILD_TESTS)
    add_test(NAME LayerCheck.TheTreeKeepsItsLayers
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DRULES=${rules_file}
              -P ${TWOTAPS_LAYER_SCRIPT})
    add_test(NAME LayerCheck.PlantedIncludesFailWithTheirLine
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DRULES=${rules_file}
              -DTESTS_DIR=${PROJECT_SOURCE_DIR}/tests -DTEST_RULES=${PROJECT_BINARY_DIR}/test_layers.txt
              -DSCRIPT=${TWOTAPS_LAYER_SCRIPT} -DWORK_DIR=${PROJECT_BINARY_DIR}/layer_check_test
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_check_layers.cmake)
  endif()
endfunction()

# The layer folders of src/ (each with a CMakeLists.txt of its own), sorted.
function(twotaps_layer_folders out)
  file(GLOB_RECURSE lists RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
  set(folders "")
  foreach(list IN LISTS lists)
    get_filename_component(folder ${list} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The rule of a test folder whose program links `libraries` (twotaps_* targets of src/): it may
# include the folders of those libraries and of everything they link in turn, and their external
# headers ("FOLDER: DEP ... | EXTERNAL ...", as check_layers.cmake reads it).
function(twotaps_test_layer_rule test_folder out)
  twotaps_layer_folders(folders)
  set(pending ${ARGN})
  set(seen "")
  set(deps "")
  set(externals "")
  while(pending)
    list(POP_FRONT pending library)
    if(library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    foreach(folder IN LISTS folders)
      twotaps_layer_library(${folder} candidate)
      if(candidate STREQUAL library)
        twotaps_layer_rule(${folder} "${folders}" rule)
        string(REGEX MATCH "^[^:]+: ([^|]*)\\| ?(.*)$" parsed "${rule}")
        string(REGEX MATCHALL "[A-Za-z0-9_/]+" rule_deps "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "[A-Za-z0-9_]+" rule_externals "${CMAKE_MATCH_2}")
        list(APPEND deps ${folder} ${rule_deps})
        list(APPEND externals ${rule_externals})
        foreach(dep IN LISTS rule_deps)
          twotaps_layer_library(${dep} dep_library)
          list(APPEND pending ${dep_library})
        endforeach()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES deps)
  list(REMOVE_DUPLICATES externals)
  list(JOIN deps " " deps)
  list(JOIN externals " " externals)
  set(${out} "${test_folder}: ${deps} | ${externals}" PARENT_SCOPE)
endfunction()

# Checks the includes of tests/ against `rules` (one rule per test folder) on every build (target
# twotaps_test_layers, which every test program waits for), and adds that check as a test.
function(twotaps_check_test_layers rules programs)
  set(rules_file ${PROJECT_BINARY_DIR}/test_layers.txt)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp)
  set(stamp ${PROJECT_BINARY_DIR}/test_layers.stamp)
  set(arguments -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests -DRULES=${rules_file} -DLAYERS_DIR=${PROJECT_SOURCE_DIR}/src
    -DLAYER_RULES=${PROJECT_BINARY_DIR}/layers.txt -DDECLARED_IN=tests/CMakeLists.txt)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} ${arguments} -DSTAMP=${stamp} -P ${TWOTAPS_LAYER_SCRIPT}
    DEPENDS ${sources} ${rules_file} ${PROJECT_BINARY_DIR}/layers.txt ${TWOTAPS_LAYER_SCRIPT}
    COMMENT "Checking the includes of tests/ against what each test program links" VERBATIM)
  add_custom_target(twotaps_test_layers ALL DEPENDS ${stamp})
  foreach(program IN LISTS programs)
    add_dependencies(${program} twotaps_test_layers)
  endforeach()
  add_test(NAME LayerCheck.EachTestFolderIncludesWhatItsProgramLinks
    COMMAND ${CMAKE_COMMAND} ${arguments} -P ${TWOTAPS_LAYER_SCRIPT})
endfunction()
