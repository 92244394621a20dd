# Helpers shared by the library folders.

# A library sees its own headers and those of the libraries it links, never
# a layer above it: instead of the repository root, each library's include
# path holds one folder with a link to its own source folder, and linking
# passes that folder on. An include that climbs then names a missing file.
function(kelvo_include_root target)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  get_filename_component(parent "${root}/${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${rel}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# kelvo_library(NAME) builds every .cpp of the current folder (and of the
# subfolders given in SUBDIRS) into one static library; headers sit beside
# their sources and are included by their path from the repository root.
function(kelvo_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  kelvo_include_root(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Headers that nearly every test source reads, compiled once per test binary.
# Only the third-party and standard headers: a precompiled header is read
# as a system header, whose warnings would go unseen.
set(KELVO_TEST_PCH
    <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h>
    <algorithm> <array> <cmath> <cstdint> <cstring> <expected> <filesystem> <functional> <limits> <map>
    <memory> <optional> <set> <span> <string> <string_view> <tuple> <utility> <vector>)

# kelvo_tests(NAME DEPS lib...) builds tests/*.cpp of the current folder into
# one GoogleTest binary and registers its tests with CTest. Every test sees
# the synthetic game folder through KELVO_TEST_GAME.
function(kelvo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT KELVO_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test source is mostly assertion macros, whose code generation is most
  # of its compile time and gains nothing from the optimiser; the code under
  # test keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} PRIVATE ${KELVO_TEST_PCH})
  add_dependencies(${name} kelvo-test-game)
  target_compile_definitions(${name} PRIVATE
    KELVO_TEST_GAME="${KELVO_TEST_GAME_DIR}"
    KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KELVO_TEST_GAME=${KELVO_TEST_GAME_DIR}"
    ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions.txt")
endfunction()
