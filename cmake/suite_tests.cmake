# Read by CTest (through a program's *_suites_include.cmake): the program's
# GoogleTest suites, vok_suites_per_test (ten) to a CTest test, each test
# running the suites' tests that the exclusion leaves, in one process. A
# process of the sanitizer build costs about a third of a second to start and
# scan for leaks, more than most quick suites take. A failing case fails its
# test, and GoogleTest's output names the case; the test's name is its
# suites' filter, so that `ctest -R` still finds a suite by name.
#
# A test whose cases all pass reads "Passed". One where a case skipped and
# none failed reads "Skipped", though its other cases passed: a group never
# passes with a case that did not run, and its output names the skipped
# cases. CTest lets a matched skip expression win over a failing status, so
# the expression matches only where GoogleTest's summary ends with its list
# of skipped cases: a failed case or suite set-up is listed after it, and a
# sanitizer's report follows the summary, so such a test reads "Failed".
# Disabled tests (DISABLED_) stay disabled.
set(vok_suite_skipped [=[\[  PASSED  \] [0-9]+ tests?\.
\[  SKIPPED \] [0-9]+ tests?, listed below:
(\[  SKIPPED \] [^
]*
)+(
  YOU HAVE [0-9]+ DISABLED TESTS?

)?$]=])
if(NOT EXISTS "${vok_suite_exe}")
  get_filename_component(vok_suite_name "${vok_suite_exe}" NAME)
  add_test("${vok_suite_name}_NOT_BUILT" "${vok_suite_exe}")
  return()
endif()
execute_process(COMMAND "${vok_suite_exe}" --gtest_list_tests "--gtest_filter=*-${vok_suite_exclude}"
                WORKING_DIRECTORY "${vok_suite_dir}" TIMEOUT 120
                OUTPUT_VARIABLE vok_suite_listing ERROR_VARIABLE vok_suite_error RESULT_VARIABLE vok_suite_status)
if(NOT vok_suite_status EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${vok_suite_exe} failed (${vok_suite_status}): ${vok_suite_error}")
endif()
string(REPLACE ";" "\\;" vok_suite_listing "${vok_suite_listing}")
string(REPLACE "\n" ";" vok_suite_lines "${vok_suite_listing}")
set(vok_suites)
foreach(vok_suite_line IN LISTS vok_suite_lines)
  # A suite's line starts at the margin and ends its name with a dot (a
  # typed or value-parameterised suite adds a comment after it).
  if(vok_suite_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND vok_suites "${CMAKE_MATCH_1}.*")
  endif()
endforeach()
list(LENGTH vok_suites vok_suite_count)
set(vok_suite_at 0)
while(vok_suite_at LESS vok_suite_count)
  set(vok_group)
  foreach(vok_i RANGE 1 ${vok_suites_per_test})
    if(vok_suite_at LESS vok_suite_count)
      list(GET vok_suites ${vok_suite_at} vok_suite)
      list(APPEND vok_group "${vok_suite}")
      math(EXPR vok_suite_at "${vok_suite_at} + 1")
    endif()
  endforeach()
  string(REPLACE ";" ":" vok_group "${vok_group}")
  add_test("${vok_group}" "${vok_suite_exe}" "--gtest_filter=${vok_group}-${vok_suite_exclude}")
  set_tests_properties("${vok_group}" PROPERTIES WORKING_DIRECTORY "${vok_suite_dir}" ENVIRONMENT "TZ=UTC"
                       ENVIRONMENT_MODIFICATION "${vok_suite_path}" SKIP_REGULAR_EXPRESSION "${vok_suite_skipped}"
                       FIXTURES_REQUIRED vok_run)
endwhile()
