# The layer test: no file includes a header of a layer above its own.
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
#
# Each folder has a rank; a file may include headers of its own folder and of folders of the
# same or a lower rank. Lowest first (the first pattern that matches a folder gives its rank):
#
#   rank  folder               holds
#      0  platform/            stand-ins over the Debian libraries
#      5  platform/testing     test support of every folder (tests only)
#     10  common/base          base classes, streams, lists, file and text helpers
#     11  common/graphics      the graphics engine
#     12  common/...           maps (coordinate systems, map descriptions, map readers), exif,
#                              presentation settings
#     14  kartiva/<lib>intf    the component family's type libraries: the one part of kartiva/
#                              that other folders include
#     20  controls/base        control helpers
#     21  controls/skin        the skinned controls
#     22  controls/...         views, common dialogs, media, devices
#     30  model/...            the album contract, map entries, presentation renderers
#     32  model/widgets        widgets and dialogs over the album contract
#     34  modules/frame        the presentation modules' shared frame, and
#         modules/photobook/design  the page-design engine of the photobook and web album
#     35  modules/, kartiva/   the album and presentation modules and the components: loaded
#                              at run time, never included
#     40  app/core             the program: its core,
#     45  app/dialogs, app/import, app/maps
#     50  app/ui               and its windows
#
# A file of a tests/ folder belongs to the folder above it. Tests may also include any test
# folder's headers, platform/testing and app/core (they play the host); other files include
# no test folder's headers. The program (app/)
# reaches the imaging layer through the graphics engine only. Not checked: bench/, fuzz/ and
# app/tools (leaves that nobody includes).

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT not set")
endif()

set(LAYER_TABLE
  "^platform/testing$=5"
  "^platform/=0"
  "^common/base$=10"
  "^common/graphics$=11"
  "^common(/|$)=12"
  "^kartiva/[^/]+intf$=14"
  "^controls/base$=20"
  "^controls/skin$=21"
  "^controls(/|$)=22"
  "^model/widgets$=32"
  "^model(/|$)=30"
  "^modules/frame$=34"
  "^modules/photobook/design$=34"
  "^(modules|kartiva)/=35"
  "^app/core$=40"
  "^app/(dialogs|import|maps)$=45"
  "^app/ui$=50")

# Folders of three parts: code shared by several modules inside one module's folder.
set(LAYER_DEEP_FOLDERS "modules/photobook/design")

# The folder a file or header belongs to: the first two parts of its folder (one for files
# right in a top-level folder, three for the deep folders), a tests/ folder and what is
# below it left out.
function(layer_folder path out)
  string(REGEX REPLACE "/tests/.*$" "/x" path "${path}")
  string(REGEX REPLACE "/[^/]+$" "" dir "${path}")
  string(REGEX MATCH "^[^/]+(/[^/]+)?" folder "${dir}")
  foreach(deep IN LISTS LAYER_DEEP_FOLDERS)
    if(dir STREQUAL deep OR dir MATCHES "^${deep}/")
      set(folder "${deep}")
    endif()
  endforeach()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The rank of a folder (layer_folder); empty for folders outside the layers.
function(layer_rank folder out)
  set(rank "")
  foreach(row IN LISTS LAYER_TABLE)
    string(REGEX REPLACE "=[0-9]+$" "" pattern "${row}")
    string(REGEX REPLACE "^.*=" "" value "${row}")
    if(folder MATCHES "${pattern}")
      set(rank ${value})
      break()
    endif()
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
  ${ROOT}/common/*.h ${ROOT}/common/*.cpp
  ${ROOT}/controls/*.h ${ROOT}/controls/*.cpp
  ${ROOT}/model/*.h ${ROOT}/model/*.cpp
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp
  ${ROOT}/modules/*.h ${ROOT}/modules/*.cpp
  ${ROOT}/kartiva/*.h ${ROOT}/kartiva/*.cpp)

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  layer_folder("${file}" folder)
  layer_rank("${folder}" rank)
  if(rank STREQUAL "")
    continue()
  endif()
  set(test FALSE)
  if(file MATCHES "/tests/")
    set(test TRUE)
  endif()
  math(EXPR checked "${checked} + 1")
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
    if(test AND (header MATCHES "/tests/" OR target STREQUAL "platform/testing" OR target STREQUAL "app/core"))
      continue()
    endif()
    layer_rank("${target}" trank)
    set(bad FALSE)
    if(trank STREQUAL "")
      set(bad TRUE) # bench/, fuzz/, app/tools or an unknown folder
    elseif(target STREQUAL "platform/testing" OR (NOT test AND header MATCHES "/tests/"))
      set(bad TRUE) # test support is for tests
    elseif(target STREQUAL "platform/imaging" AND folder MATCHES "^app/" AND NOT test)
      set(bad TRUE) # pictures go through TKorGraphic
    elseif(trank EQUAL 35)
      set(bad TRUE) # modules and components are loaded at run time, never included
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
