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

# The standard and fmt headers that nearly every source reads, directly or
# through our own headers: they are most of the text a library object parses.
# Only third-party and standard headers: shared by every target, and not
# rebuilt when a header of ours changes.
set(KELVO_LIB_PCH
    <fmt/format.h>
    <algorithm> <array> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <cstring> <expected> <filesystem>
    <functional> <iterator> <limits> <map> <memory> <optional> <set> <source_location> <span> <string>
    <string_view> <tuple> <unordered_map> <utility> <variant> <vector>)

# Headers that nearly every test source reads besides those.
set(KELVO_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> ${KELVO_LIB_PCH})

# One precompiled header serves every target compiled with the common flags
# (kelvo-pch), and one every test binary (kelvo-test-pch); the compiler
# checks that a reused header was built with the flags of the source that
# reads it (-Winvalid-pch, an error under -Werror). A target whose flags
# change what the system headers say (a pkg-config -D_XOPEN_SOURCE, say)
# compiles its own (OWN_PCH). A target where most sources read one large
# header of ours names it in PCH_HEADERS (quoted, as its sources include it)
# and compiles its own, at the price of rebuilding it when that header
# changes. Called once the packages are found.
function(kelvo_pch_owners)
  add_library(kelvo-pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_owner.cpp")
  target_link_libraries(kelvo-pch PRIVATE fmt::fmt)
  target_precompile_headers(kelvo-pch PRIVATE ${KELVO_LIB_PCH})
  if(KELVO_TESTS)
    add_library(kelvo-test-pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_owner.cpp")
    target_link_libraries(kelvo-test-pch PRIVATE fmt::fmt GTest::gtest GTest::gmock)
    target_compile_options(kelvo-test-pch PRIVATE ${KELVO_TEST_OPTIONS})
    target_precompile_headers(kelvo-test-pch PRIVATE ${KELVO_TEST_PCH})
  endif()
endfunction()

# kelvo_use_pch(TARGET) compiles TARGET's sources over the shared header.
function(kelvo_use_pch target)
  target_precompile_headers(${target} REUSE_FROM kelvo-pch)
endfunction()

# A test source is mostly assertion macros, whose code generation is most
# of its compile time and gains nothing from the optimiser; the code under
# test keeps the build's optimisation.
set(KELVO_TEST_OPTIONS -O0)

# kelvo_library(NAME) builds every .cpp of the current folder (and of the
# subfolders given in SUBDIRS) into one static library; headers sit beside
# their sources and are included by their path from the repository root.
function(kelvo_library name)
  cmake_parse_arguments(ARG "OWN_PCH" "" "SUBDIRS;DEPS;PCH_HEADERS" ${ARGN})
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  kelvo_include_root(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_OWN_PCH OR ARG_PCH_HEADERS)
    target_precompile_headers(${name} PRIVATE ${KELVO_LIB_PCH} ${ARG_PCH_HEADERS})
  else()
    kelvo_use_pch(${name})
  endif()
endfunction()

# kelvo_tests(NAME DEPS lib...) builds tests/*.cpp of the current folder into
# one GoogleTest binary and registers its tests with CTest. Every test sees
# the synthetic game folder through KELVO_TEST_GAME.
function(kelvo_tests name)
  cmake_parse_arguments(ARG "OWN_PCH" "" "DEPS;PCH_HEADERS" ${ARGN})
  if(NOT KELVO_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${KELVO_TEST_OPTIONS})
  if(ARG_OWN_PCH OR ARG_PCH_HEADERS)
    target_precompile_headers(${name} PRIVATE ${KELVO_TEST_PCH} ${ARG_PCH_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM kelvo-test-pch)
  endif()
  add_dependencies(${name} kelvo-test-game)
  target_compile_definitions(${name} PRIVATE
    KELVO_TEST_GAME="${KELVO_TEST_GAME_DIR}"
    KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KELVO_TEST_GAME=${KELVO_TEST_GAME_DIR}"
    ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions.txt")
endfunction()
