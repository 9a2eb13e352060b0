# One static library per subsystem folder; every folder globs its own sources
# (recursively) so that work in different sub-folders never edits a shared list.
function(vok_subsystem name)
  cmake_parse_arguments(V "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(vok_${name} STATIC ${srcs})
    target_include_directories(vok_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(vok_${name} PUBLIC ${V_DEPS})
  else()
    add_library(vok_${name} INTERFACE)
    target_include_directories(vok_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(vok_${name} INTERFACE ${V_DEPS})
  endif()
endfunction()

# Tests of one subsystem: every .cpp below tests/<name> goes into one binary.
function(vok_test_folder name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  # *_long_test.cpp: programs of their own (tests/CMakeLists.txt).
  list(FILTER srcs EXCLUDE REGEX "_long_test\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE vok_${name} vok_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    VOK_FIXTURES_DIR="${VOK_FIXTURES_DIR}"
    VOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VOK_EXE="$<TARGET_FILE:vok>")
  add_dependencies(test_${name} vok)
  # A suite whose name ends in FuseMount mounts images through FUSE (vshadowmount,
  # ntfs-3g): its tests hold the "fuse" lock, so that no two mounts start or
  # read at once under parallel CTest. They start first, as the tests of
  # VOK_SLOW_TESTS (tests/slow_tests.cmake) do.
  vok_suite_tests(test_${name} "*FuseMount.*:${VOK_SLOW_TESTS}:${VOK_OWN_PROCESS_TESTS}")
  vok_discover_tests(test_${name} "${VOK_OWN_PROCESS_TESTS}-*FuseMount.*:${VOK_SLOW_TESTS}")
  vok_discover_tests(test_${name} "${VOK_SLOW_TESTS}-*FuseMount.*" COST 1000)
  vok_discover_tests(test_${name} "*FuseMount.*" RESOURCE_LOCK fuse COST 1000)
endfunction()

# The quick tests of a program, ten GoogleTest suites to a CTest test: every
# process of a sanitizer build pays its start and its leak scan at exit
# (about a third of a second), which for most tests is more than the test.
# The tests that `exclude` names (GoogleTest patterns) are left to
# vok_discover_tests. The suites are listed when CTest reads the tests. A
# third argument gives another number of suites to a test (the grouping's
# own test groups its probe's suites two by two).
set(VOK_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/suite_tests.cmake)
function(vok_suite_tests target exclude)
  set(per_test 10)
  if(ARGC GREATER 2)
    set(per_test ${ARGV2})
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(vok_suite_exe [==[$<TARGET_FILE:${target}>]==])
set(vok_suites_per_test ${per_test})
set(vok_suite_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(vok_suite_exclude [==[${exclude}]==])
set(vok_suite_path [==[${VOK_TEST_PATH}]==])
include([==[${VOK_SUITE_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# One CTest test per test of the program that the filter lets through; the
# further arguments are properties of each, one value each (discovery at
# test time splits a list value into separate words). Listing the tests of a
# sanitizer build on a busy machine can take more than the default 5 s.
function(vok_discover_tests target filter)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_FILTER "${filter}"
    PROPERTIES ENVIRONMENT "TZ=UTC" ENVIRONMENT_MODIFICATION "${VOK_TEST_PATH}" FIXTURES_REQUIRED vok_run ${ARGN})
endfunction()
