# Checks every #include of one source tree against the layers' declared dependencies.
#
#   cmake -DSOURCE_DIR=src -DRULES=layers.txt [-DSTAMP=file] -P check_layers.cmake
#   cmake -DSOURCE_DIR=tests -DRULES=test_layers.txt -DLAYERS_DIR=src -DLAYER_RULES=layers.txt
#         [-DSTAMP=file] -P check_layers.cmake
#
# RULES holds one line per layer folder of SOURCE_DIR (FOLDER is "A" or "A/B"):
# "FOLDER: DEP DEP ... | EXTERNAL EXTERNAL ...",
# where the deps are the folders it may include and the externals name the library groups (sdl,
# bullet, hiredis) whose headers it may include. A folder always sees itself. Prints one line per
# offending include ("FILE:LINE: ...") and fails; touches STAMP when every include is allowed.
# With LAYERS_DIR the included layers are those of another tree (the tests' includes name the
# folders of src/, whose rules LAYER_RULES holds); a name found beside the including file or
# under SOURCE_DIR itself (a test's fixture) belongs to no layer.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT RULES)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -DRULES=FILE [-DSTAMP=FILE] -P check_layers.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
# Where a folder's rule is declared, for the messages.
set(where "its CMakeLists.txt")
if(DECLARED_IN)
  set(where "${DECLARED_IN}")
endif()
if(NOT LAYERS_DIR)
  set(LAYERS_DIR "${SOURCE_DIR}")
  set(LAYER_RULES "${RULES}")
endif()
get_filename_component(LAYERS_DIR "${LAYERS_DIR}" ABSOLUTE)
# How folders are named in the messages: as they are (src/ checking itself), or with their tree
# (the tests' folders, and the src/ folders they include).
set(tree_prefix "")
set(layer_prefix "")
if(NOT LAYERS_DIR STREQUAL SOURCE_DIR)
  get_filename_component(tree_name "${SOURCE_DIR}" NAME)
  get_filename_component(layer_tree_name "${LAYERS_DIR}" NAME)
  set(tree_prefix "${tree_name}/")
  set(layer_prefix "${layer_tree_name}/")
endif()

# Library headers by group: the angle-bracket include names that belong to each.
set(external_sdl "^SDL[_.]")
set(external_bullet "^(bt[A-Z]|LinearMath/|BulletCollision/|BulletDynamics/|BulletSoftBody/)")
set(external_hiredis "^hiredis/")
set(external_groups sdl bullet hiredis)

file(STRINGS "${RULES}" rule_lines)
set(folders "")
foreach(line IN LISTS rule_lines)
  if(NOT line MATCHES "^([A-Za-z0-9_/]+):([^|]*)\\|?(.*)$")
    message(FATAL_ERROR "${RULES}: cannot read the rule \"${line}\"")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  set(dep_text "${CMAKE_MATCH_2}")
  set(external_text "${CMAKE_MATCH_3}")
  string(REGEX MATCHALL "[A-Za-z0-9_/]+" deps "${dep_text}")
  string(REGEX MATCHALL "[A-Za-z0-9_]+" externals "${external_text}")
  list(APPEND folders ${folder})
  set(deps_${folder} ${folder} ${deps})
  list(REMOVE_DUPLICATES deps_${folder})
  set(externals_${folder} ${externals})
endforeach()

# The folders an include can belong to.
set(layer_folders "")
file(STRINGS "${LAYER_RULES}" layer_lines)
foreach(line IN LISTS layer_lines)
  if(line MATCHES "^([A-Za-z0-9_/]+):")
    list(APPEND layer_folders "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Every group some folder may include is checked; a group no rule names (a build without that
# library) is not.
set(checked_groups "")
foreach(folder IN LISTS folders)
  list(APPEND checked_groups ${externals_${folder}})
endforeach()

# The line number of the first line of `file` that is `text` (found only for the few offending lines:
# reading whole files line by line is slow in CMake).
function(line_number_of file text out)
  file(READ "${file}" content)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  foreach(var content text)
    string(REPLACE ";" "${semicolon}" ${var} "${${var}}")
    string(REPLACE "[" "${open}" ${var} "${${var}}")
    string(REPLACE "]" "${close}" ${var} "${${var}}")
  endforeach()
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" content "${content}")
  set(number 0)
  foreach(line IN LISTS content)
    math(EXPR number "${number} + 1")
    if(line STREQUAL text)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "?" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    continue()
  endif()
  string(REPLACE ";" ", " allowed "${deps_${folder}}")
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp" "${SOURCE_DIR}/${folder}/*.cpp")
  # A nested layer folder's files are its own.
  foreach(other IN LISTS folders)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${SOURCE_DIR}/${other}/")
    endif()
  endforeach()
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${SOURCE_DIR}/.." "${source}")
    get_filename_component(source_dir "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(bracket "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(bracket STREQUAL "<")
        foreach(group IN LISTS external_groups)
          if(name MATCHES "${external_${group}}" AND group IN_LIST checked_groups
             AND NOT group IN_LIST externals_${folder})
            line_number_of("${source}" "${line}" number)
            list(APPEND problems "${shown}:${number}: <${name}> is a ${group} header, and ${tree_prefix}${folder} does not link ${group} (${where} declares what it links)")
          endif()
        endforeach()
        continue()
      endif()
      # A quoted name is found beside the including file first, then under SOURCE_DIR, then
      # under LAYERS_DIR.
      if(EXISTS "${source_dir}/${name}")
        get_filename_component(target "${source_dir}/${name}" ABSOLUTE)
      elseif(EXISTS "${SOURCE_DIR}/${name}" OR LAYERS_DIR STREQUAL SOURCE_DIR)
        get_filename_component(target "${SOURCE_DIR}/${name}" ABSOLUTE)
      else()
        get_filename_component(target "${LAYERS_DIR}/${name}" ABSOLUTE)
      endif()
      file(RELATIVE_PATH inside "${LAYERS_DIR}" "${target}")
      if(NOT LAYERS_DIR STREQUAL SOURCE_DIR)
        string(FIND "${target}" "${LAYERS_DIR}/" under_layers)
        if(NOT under_layers EQUAL 0)
          continue()  # a file of the checked tree itself
        endif()
      endif()
      # The include's layer: the deepest layer folder that holds it.
      set(layer "")
      foreach(candidate IN LISTS layer_folders)
        string(FIND "${inside}" "${candidate}/" at)
        string(LENGTH "${candidate}" candidate_length)
        string(LENGTH "${layer}" layer_length)
        if(at EQUAL 0 AND candidate_length GREATER layer_length)
          set(layer "${candidate}")
        endif()
      endforeach()
      if(layer AND NOT layer IN_LIST deps_${folder})
        line_number_of("${source}" "${line}" number)
        list(APPEND problems "${shown}:${number}: \"${name}\" is in ${layer_prefix}${layer}/, and ${tree_prefix}${folder} may include only ${allowed} (${where} declares them)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n" text)
  message("${text}")
  message(FATAL_ERROR "layer check: ${count} include(s) cross the declared dependencies")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
