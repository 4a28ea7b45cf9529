# Read by ctest (see KorTestSuites.cmake): lists the suites of one test binary and adds a test for
# each. Expects KOR_SUITES_BINARY, KOR_SUITES_LIST, KOR_SUITES_NAME, KOR_SUITES_LABELS,
# KOR_SUITES_TIMEOUT, KOR_SUITES_WORKDIR and KOR_SUITES_CMAKE.

if(NOT EXISTS "${KOR_SUITES_BINARY}")
  # Not built in this tree (a ThreadSanitizer tree builds only the threaded binaries): a marker
  # that fails when run, and that a label filter never selects.
  add_test("${KOR_SUITES_NAME}.NOT_BUILT" "${KOR_SUITES_CMAKE}" -E false)
  return()
endif()

if(NOT EXISTS "${KOR_SUITES_LIST}" OR "${KOR_SUITES_BINARY}" IS_NEWER_THAN "${KOR_SUITES_LIST}")
  execute_process(
    COMMAND "${KOR_SUITES_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${KOR_SUITES_WORKDIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    # The listing itself failed: one test that runs it, so that the failure and its output show;
    # nothing is cached, so the next run lists again.
    add_test("${KOR_SUITES_NAME}.LISTING" "${KOR_SUITES_BINARY}" --gtest_list_tests)
    set_tests_properties("${KOR_SUITES_NAME}.LISTING" PROPERTIES LABELS "${KOR_SUITES_LABELS}")
    return()
  endif()
  set(script "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with '.', perhaps followed by a
    # "# TypeParam = ..." or "# GetParam() = ..." comment; test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        continue()
      endif()
      set(name "${KOR_SUITES_NAME}.${suite}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${KOR_SUITES_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${KOR_SUITES_LABELS}]==] "
        "TIMEOUT ${KOR_SUITES_TIMEOUT} WORKING_DIRECTORY [==[${KOR_SUITES_WORKDIR}]==])\n")
    endif()
  endforeach()
  file(WRITE "${KOR_SUITES_LIST}" "${script}")
endif()
include("${KOR_SUITES_LIST}")
