# The layer test: no file includes a header of a layer above its own.
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
# Layers, lowest first: platform < common < controls < app/model < app/core < the program's
# windows (app/ui, app/maps, app/import, app/dialogs). Inside common and controls the
# folders are ordered too (base < graphics; base < skin < views). The shared units of the
# map descriptions (app/maps/coordsys < app/maps/description, with the foreign map readers
# app/maps/reader beside the descriptions) sit right above common: the
# album model's map contract, the modules and the components include them; so do the type
# libraries of the component family (kartiva/<library>intf: mapintf of the map library,
# gpsintf of the GPS library, vectorintf of the vector library, commonintf of the common
# components), through which the album model declares its map, GPS and vector contracts
# and which the components implement. Modules and the component family see platform,
# common, those units and app/model only; their type libraries are the only folders of
# kartiva/ that other folders include. Test folders may
# include their own layer and below, any test support and platform/testing; tests of a
# module or a component play the host and may include app/core as well. Only tests include
# platform/testing. The program (app/) reaches the imaging layer through the graphics
# engine only (common/graphics). bench/, fuzz/ and tools are not checked.

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT not set")
endif()

# The folder a file or header belongs to: its first two path parts, or three for the
# libraries in sub-folders of app/maps.
function(layer_folder path out)
  string(REGEX MATCH "^[^/]+/[^/]+" folder "${path}")
  if(path MATCHES "^app/maps/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL "tests")
    set(folder "app/maps/${CMAKE_MATCH_1}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The rank of a folder (layer_folder); empty for folders outside the layers.
function(layer_rank folder out)
  set(rank "")
  if(folder MATCHES "^platform/testing$")
    set(rank 5)
  elseif(folder MATCHES "^platform/")
    set(rank 0)
  elseif(folder STREQUAL "common/base")
    set(rank 10)
  elseif(folder MATCHES "^common/")
    set(rank 11)
  elseif(folder STREQUAL "app/maps/coordsys")
    set(rank 12)
  elseif(folder STREQUAL "app/maps/description")
    set(rank 13)
  elseif(folder STREQUAL "app/maps/reader")
    set(rank 13) # the foreign map readers; they build on the descriptions
  elseif(folder MATCHES "^kartiva/[^/]+intf$")
    set(rank 14)
  elseif(folder STREQUAL "controls/base")
    set(rank 20)
  elseif(folder STREQUAL "controls/skin")
    set(rank 21)
  elseif(folder MATCHES "^controls/")
    set(rank 22)
  elseif(folder STREQUAL "app/model")
    set(rank 30)
  elseif(folder STREQUAL "app/maps/entries")
    set(rank 30) # the map entries; the presentation modules link them as the program does
  elseif(folder STREQUAL "app/maps/exif")
    set(rank 30) # the EXIF GPS writer, used by the import and the windows; it needs platform and common
  elseif(folder STREQUAL "app/core")
    set(rank 40)
  elseif(folder MATCHES "^app/(maps|import|dialogs)(/|$)")
    set(rank 45)
  elseif(folder STREQUAL "app/ui")
    set(rank 50)
  elseif(folder MATCHES "^(modules|kartiva)/")
    set(rank 35)
  endif()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
  ${ROOT}/common/*.h ${ROOT}/common/*.cpp
  ${ROOT}/controls/*.h ${ROOT}/controls/*.cpp
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp
  ${ROOT}/modules/*.h ${ROOT}/modules/*.cpp
  ${ROOT}/kartiva/*.h ${ROOT}/kartiva/*.cpp)

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  layer_folder("${file}" folder)
  # A file of app/tests belongs to app/core's tests; app/model/tests to app/model's.
  if(folder STREQUAL "app/tests")
    set(folder "app/core")
    set(test TRUE)
  elseif(file MATCHES "/tests/")
    set(test TRUE)
  else()
    set(test FALSE)
  endif()
  layer_rank("${folder}" rank)
  if(rank STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(module FALSE)
  if(folder MATCHES "^(modules|kartiva)/" AND rank EQUAL 35)
    set(module TRUE)
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue() # beside the file
    endif()
    layer_folder("${header}" target)
    if(target STREQUAL folder)
      continue()
    endif()
    if(test AND (header MATCHES "/tests/" OR target STREQUAL "platform/testing"))
      continue()
    endif()
    layer_rank("${target}" trank)
    set(bad FALSE)
    if(trank STREQUAL "")
      set(bad TRUE) # bench/, fuzz/ or an unknown folder
    elseif(target STREQUAL "platform/testing")
      set(bad TRUE)
    elseif(target STREQUAL "platform/imaging" AND folder MATCHES "^app/" AND NOT test)
      set(bad TRUE) # pictures go through TKorGraphic
    elseif(target MATCHES "^(modules|kartiva)/" AND trank EQUAL 35)
      set(bad TRUE) # modules and components are loaded at run time, never included
    elseif(module)
      if(trank GREATER 30 AND NOT (test AND target STREQUAL "app/core"))
        set(bad TRUE)
      endif()
    elseif(trank GREATER rank)
      set(bad TRUE)
    endif()
    if(bad)
      string(APPEND faults "  ${file} includes ${header}\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no files found below ${ROOT}")
endif()
if(faults)
  message(FATAL_ERROR "Includes of a layer above the file's own:\n${faults}")
endif()
message(STATUS "Layers kept: ${checked} files checked")
