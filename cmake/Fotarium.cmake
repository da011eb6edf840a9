# Shared build settings of every target of the project.

set(FOTARIUM_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(fotarium_target_defaults target)
  target_compile_options(${target} PRIVATE ${FOTARIUM_WARNINGS})
  if(FOTARIUM_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# fotarium_add_library(NAME [STATIC|SHARED] [EXTRA_SOURCES ...] [EXCLUDE ...] [LIBS ...]
#                      [PUBLIC_LIBS ...])
# A library is every .cpp and .h of the calling folder but the EXCLUDE files (a program's
# main file beside its library), plus EXTRA_SOURCES (resources, generated files). LIBS are linked privately; PUBLIC_LIBS are the libraries that the
# target's own headers include, so that its users see them too.
# Includes are written from the project root (#include "common/base/XClasses.h"), but each
# library publishes an include folder of its own that holds only its folder: a file sees
# the headers of the libraries it links, and the layer test keeps those links in order.
function(fotarium_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED" "" "EXTRA_SOURCES;EXCLUDE;LIBS;PUBLIC_LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
  endforeach()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${_sources} ${ARG_EXTRA_SOURCES})
  fotarium_publish_folder(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PUBLIC ${ARG_PUBLIC_LIBS})
  fotarium_target_defaults(${name})
endfunction()

# The include folder of a library: <build>/include/<target>/<folder> links to the folder.
function(fotarium_publish_folder name)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(_parent ${_root}/${_rel} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_root}/${_rel} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${_root})
endfunction()

# Programs, plug-ins, tests, benchmarks and fuzz targets are leaves that nobody includes:
# they see the project root.
function(fotarium_leaf_includes name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# fotarium_add_tests(NAME LIBS ...): one GoogleTest program from every .cpp of the calling
# folder, each test case its own CTest test, run headless.
# RETRY_ON_HANG: each case runs through platform/testing/retry-on-hang, for programs that
# drive a library known to deadlock now and then in its own code.
function(fotarium_add_tests name)
  cmake_parse_arguments(ARG "RETRY_ON_HANG" "" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  fotarium_leaf_includes(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} fotarium_testmain Qt6::Test GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  fotarium_target_defaults(${name})
  # Relative, so that the compiler cache serves a clone in another folder; fixtures are
  # found with testsupport::FixtureDir().
  file(RELATIVE_PATH _subdir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE FOTARIUM_TEST_SUBDIR="${_subdir}")
  if(ARG_RETRY_ON_HANG)
    # gtest_discover_tests runs the program, and each case, through the emulator command.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/platform/testing/retry-on-hang")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 300)
endfunction()

# fotarium_add_benchmark(NAME SOURCES ... LIBS ...): built with everything, run by hand.
function(fotarium_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  fotarium_leaf_includes(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  fotarium_target_defaults(${name})
endfunction()

# fotarium_add_subdirectories([FIRST dir ...]): every sub-folder of the calling folder that
# has a CMakeLists.txt, the FIRST ones in their order (they define functions others call),
# the rest by name, tests/ and tools/ last. New folders need no line here.
function(fotarium_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "FIRST" ${ARGN})
  file(GLOB _lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(_dirs "")
  foreach(_list IN LISTS _lists)
    get_filename_component(_dir ${_list} DIRECTORY)
    list(APPEND _dirs ${_dir})
  endforeach()
  list(SORT _dirs)
  set(_last "")
  foreach(_dir tests tools)
    if(_dir IN_LIST _dirs)
      list(REMOVE_ITEM _dirs ${_dir})
      list(APPEND _last ${_dir})
    endif()
  endforeach()
  foreach(_dir IN LISTS ARG_FIRST)
    list(REMOVE_ITEM _dirs ${_dir})
  endforeach()
  foreach(_dir IN LISTS ARG_FIRST _dirs _last)
    add_subdirectory(${_dir})
  endforeach()
endfunction()
