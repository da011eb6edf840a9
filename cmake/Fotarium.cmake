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

# fotarium_add_library(NAME [STATIC|SHARED] SOURCES ... [LIBS ...])
# Without SOURCES every .cpp of the calling folder belongs to the library.
function(fotarium_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND ARG_SOURCES ${_headers})
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  # Includes are written from the project root: #include "common/base/XClasses.h".
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${ARG_PUBLIC_INCLUDE})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  fotarium_target_defaults(${name})
endfunction()

# fotarium_add_tests(NAME LIBS ...): one GoogleTest program from every .cpp of the calling
# folder, each test case its own CTest test, run headless.
function(fotarium_add_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} fotarium_testmain GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  fotarium_target_defaults(${name})
  # Relative, so that the compiler cache serves a clone in another folder; fixtures are
  # found with testsupport::FixtureDir().
  file(RELATIVE_PATH _subdir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE FOTARIUM_TEST_SUBDIR="${_subdir}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=Europe/Berlin"
      TIMEOUT 300)
endfunction()

# fotarium_add_benchmark(NAME SOURCES ... LIBS ...): built with everything, run by hand.
function(fotarium_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  fotarium_target_defaults(${name})
endfunction()
