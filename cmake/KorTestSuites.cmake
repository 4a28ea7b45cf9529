# kor_add_test_suites(<target> NAME <short name> LABELS <labels joined with ':'> [TIMEOUT <seconds>]
#                     [SHARDED <suites...>])
#
# Registers ctest entries for the GoogleTest suites of the test binary <target>: neighbouring suites
# in groups of up to six (one for drawing and slow binaries), named "<short name>.<First>..<Last>" (or "<short name>.<Suite>" alone) and
# running "<binary> --gtest_filter=<First>.*:...:<Last>.*". A process per group pays the sanitizer
# and library start-up once for all of its tests, while a failure still names its group and
# --output-on-failure shows which test failed and why.
#
# A suite named after SHARDED is cut into shards instead, "<short name>.<Suite>.<i>of<n>", each
# running every n-th of its tests.
#
# The suites are listed when ctest starts (the binary's --gtest_list_tests, cached until the binary
# changes), so adding a test needs no new configure step.
set(KOR_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KorTestSuitesList.cmake")

function(kor_add_test_suites target)
  cmake_parse_arguments(KS "" "NAME;LABELS;TIMEOUT" "SHARDED" ${ARGN})
  if(NOT KS_NAME)
    message(FATAL_ERROR "kor_add_test_suites(${target}): NAME is required")
  endif()
  if(NOT KS_TIMEOUT)
    set(KS_TIMEOUT 600)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  # The address-sanitizer tree runs its tests through a launcher that retries only a crash of the
  # leak checker's own tracer after every test passed (see scripts/leak-check-retry).
  set(launcher "")
  if(KOR_SANITIZE STREQUAL "address")
    set(launcher "${PROJECT_SOURCE_DIR}/scripts/leak-check-retry")
  endif()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KOR_SUITES_BINARY [==[$<TARGET_FILE:${target}>]==])
set(KOR_SUITES_LIST [==[${list_file}]==])
set(KOR_SUITES_NAME [==[${KS_NAME}]==])
set(KOR_SUITES_LABELS [==[${KS_LABELS}]==])
set(KOR_SUITES_TIMEOUT ${KS_TIMEOUT})
set(KOR_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KOR_SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
set(KOR_SUITES_LAUNCHER [==[${launcher}]==])
set(KOR_SUITES_SHARDED [==[${KS_SHARDED}]==])
include([==[${KOR_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
