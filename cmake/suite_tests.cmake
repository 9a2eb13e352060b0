# Read by CTest (through a program's *_suites_include.cmake): one test per
# GoogleTest suite of the program, each running the suite's tests that the
# exclusion leaves, in one process. A failing case fails its suite's test,
# and GoogleTest's output names the case.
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
foreach(vok_suite_line IN LISTS vok_suite_lines)
  # A suite's line starts at the margin and ends its name with a dot (a
  # typed or value-parameterised suite adds a comment after it).
  if(vok_suite_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(vok_suite "${CMAKE_MATCH_1}")
    add_test("${vok_suite}.*" "${vok_suite_exe}" "--gtest_filter=${vok_suite}.*-${vok_suite_exclude}"
             --gtest_also_run_disabled_tests)
    set_tests_properties("${vok_suite}.*" PROPERTIES WORKING_DIRECTORY "${vok_suite_dir}" ENVIRONMENT "TZ=UTC"
                         ENVIRONMENT_MODIFICATION "${vok_suite_path}")
  endif()
endforeach()
