# The build directory of a configure preset, as CMakePresets.json names it,
# for the Makefile and the checks, so that the directories are written
# there alone:
#
#   cmake -P .ci/build-dir.cmake PRESET
#
# prints it relative to the top directory where it lies inside it, else
# whole. The presets' binaryDir may use ${sourceDir} and ${presetName}; any
# other macro, or a preset without a binaryDir of its own, is refused
# rather than guessed at.

cmake_minimum_required(VERSION 3.25)

if(NOT CMAKE_ARGC EQUAL 4)
  message(FATAL_ERROR "usage: cmake -P .ci/build-dir.cmake PRESET")
endif()
set(preset "${CMAKE_ARGV3}")
get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${top}/CMakePresets.json" presets)

string(JSON count LENGTH "${presets}" configurePresets)
set(dir "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(name STREQUAL preset)
    string(JSON dir ERROR_VARIABLE missing GET "${presets}" configurePresets ${i} binaryDir)
    if(missing)
      message(FATAL_ERROR "CMakePresets.json: the configure preset ${preset} has no binaryDir of its own")
    endif()
    break()
  endif()
endforeach()
if(dir STREQUAL "")
  message(FATAL_ERROR "CMakePresets.json: no configure preset named ${preset}")
endif()

string(REPLACE "\${sourceDir}" "${top}" dir "${dir}")
string(REPLACE "\${presetName}" "${preset}" dir "${dir}")
if(dir MATCHES "\\$")
  message(FATAL_ERROR "CMakePresets.json: the binaryDir of ${preset}, ${dir}, has a macro this script does not know")
endif()
# A relative binaryDir is taken from the top directory, as CMake takes it.
cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${top}" NORMALIZE)
cmake_path(RELATIVE_PATH dir BASE_DIRECTORY "${top}" OUTPUT_VARIABLE relative)
if(NOT relative MATCHES "^\\.\\.(/|$)")
  set(dir "${relative}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${dir}")
