# Read by ctest (see KorTestSuites.cmake): lists the suites of one test binary and adds a test for
# each. Expects KOR_SUITES_BINARY, KOR_SUITES_LIST, KOR_SUITES_NAME, KOR_SUITES_LABELS,
# KOR_SUITES_TIMEOUT, KOR_SUITES_WORKDIR, KOR_SUITES_CMAKE, KOR_SUITES_LAUNCHER (a command
# the tests run through, or empty) and KOR_SUITES_SHARDED (suites cut into shards, or empty).

if(NOT EXISTS "${KOR_SUITES_BINARY}")
  # Not built in this tree (a ThreadSanitizer tree builds only the threaded binaries): a marker
  # that fails when run, and that a label filter never selects.
  add_test("${KOR_SUITES_NAME}.NOT_BUILT" "${KOR_SUITES_CMAKE}" -E false)
  return()
endif()

# Listed again when the binary or this script changed.
if(NOT EXISTS "${KOR_SUITES_LIST}" OR "${KOR_SUITES_BINARY}" IS_NEWER_THAN "${KOR_SUITES_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KOR_SUITES_LIST}")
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
  # Neighbouring suites share a process, up to per_test of them: a sanitized binary's
  # start and exit cost a second, more than most suites take. A group is named after its first and
  # last suite; --output-on-failure names the failing test. Drawing and slow suites take long
  # enough on their own: they keep a process each, so that ctest spreads them over the cores and
  # no group nears the time limit.
  set(per_test 6)
  if(KOR_SUITES_LABELS MATCHES "(^|:)(gl|slow)(:|$)")
    set(per_test 1)
  endif()
  set(suites "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with '.', perhaps followed by a
    # "# TypeParam = ..." or "# GetParam() = ..." comment; test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        set(suite "")
      else()
        list(APPEND suites "${suite}")
        set(tests_in_${suite} 0)
      endif()
    elseif(suite AND line MATCHES "^  [^ ]")
      math(EXPR tests_in_${suite} "${tests_in_${suite}} + 1")
    endif()
  endforeach()
  # A sharded suite (many long tests, such as a run of the whole client each, that in one process
  # would near the time limit on a loaded machine) is cut into shards of about shard_size tests,
  # "<short name>.<Suite>.<i>of<n>", each a process of its own that runs every n-th test (the test
  # framework's own sharding), so that ctest also spreads them over the cores. Each counts as two
  # of ctest's jobs: such a test keeps more than a core busy, and shards of one suite run side by
  # side only where there are cores for them.
  set(shard_size 6)
  # A suite named "...ProcessTest" forks children that start threads of their own, which a
  # sanitizer allows only from a process that has a single thread: it runs in a process of its own,
  # away from suites whose threads may still be ending.
  macro(kor_flush_suite_group)
    list(LENGTH group size)
    if(size GREATER 0)
      list(GET group 0 first_suite)
      list(GET group -1 last_suite)
      if(size EQUAL 1)
        set(name "${KOR_SUITES_NAME}.${first_suite}")
      else()
        set(name "${KOR_SUITES_NAME}.${first_suite}..${last_suite}")
      endif()
      list(TRANSFORM group APPEND ".*")
      string(REPLACE ";" ":" filter "${group}")
      string(APPEND script
        "add_test([==[${name}]==] \${KOR_SUITES_LAUNCHER} [==[${KOR_SUITES_BINARY}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${KOR_SUITES_LABELS}]==] "
        "TIMEOUT ${KOR_SUITES_TIMEOUT} WORKING_DIRECTORY [==[${KOR_SUITES_WORKDIR}]==])\n")
    endif()
    set(group "")
  endmacro()
  set(script "")
  set(group "")
  set(group_alone OFF)
  foreach(suite IN LISTS suites)
    # (list(FIND): ctest reads this script without the project's policies, so IN_LIST is unknown)
    list(FIND KOR_SUITES_SHARDED "${suite}" sharded)
    if(sharded GREATER -1 AND tests_in_${suite} GREATER shard_size)
      kor_flush_suite_group()
      math(EXPR shards "(${tests_in_${suite}} + ${shard_size} - 1) / ${shard_size}")
      math(EXPR last_shard "${shards} - 1")
      foreach(shard RANGE ${last_shard})
        math(EXPR number "${shard} + 1")
        set(name "${KOR_SUITES_NAME}.${suite}.${number}of${shards}")
        string(APPEND script
          "add_test([==[${name}]==] \${KOR_SUITES_LAUNCHER} [==[${KOR_SUITES_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${KOR_SUITES_LABELS}]==] "
          "TIMEOUT ${KOR_SUITES_TIMEOUT} WORKING_DIRECTORY [==[${KOR_SUITES_WORKDIR}]==] "
          "PROCESSORS 2 ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}]==])\n")
      endforeach()
      continue()
    endif()
    set(alone OFF)
    if(suite MATCHES "ProcessTest$")
      set(alone ON)
    endif()
    list(LENGTH group size)
    if(alone OR group_alone OR size EQUAL per_test)
      kor_flush_suite_group()
    endif()
    list(APPEND group "${suite}")
    set(group_alone ${alone})
  endforeach()
  kor_flush_suite_group()
  file(WRITE "${KOR_SUITES_LIST}" "${script}")
endif()
include("${KOR_SUITES_LIST}")
