include(KorTestSuites)
include(KorUnity)

# kor_library(<name>
#   [DEPS <targets...>]          libraries this one links publicly
#   [PRIVATE_DEPS <targets...>]  libraries used only by its sources
#   [TEST_DEPS <targets...>]     extra libraries for its tests
#   [THREAD_TESTS <files...>]    test files (under tests/, globs allowed) whose suites run
#                                threads: they form kor_<name>_thread_tests, which the
#                                ThreadSanitizer tree also builds and runs (label part "threads")
#   [GL_TESTS]                   its tests need a display (label part "gl")
#   [SLOW_TESTS])                its tests take long (label part "slow")
#
# Builds the static library kor_<name> from every .cpp in the calling folder and its
# subfolders, except tests/, testing/, main.cpp and subfolders with a CMakeLists.txt of their
# own. Headers are included rooted at libs/
# (or projects/). Tests in tests/ become the GoogleTest binary kor_<name>_tests (and
# kor_<name>_thread_tests for THREAD_TESTS), with one ctest entry per suite;
# reusable fakes in testing/ become kor_<name>_testing, linked into the tests.
function(kor_library name)
  cmake_parse_arguments(KL "GL_TESTS;SLOW_TESTS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;THREAD_TESTS" ${ARGN})
  set(target kor_${name})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(FILTER sources EXCLUDE REGEX "/(tests|testing)/")
  # A program's entry file and subfolders that are libraries of their own stay out.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(file ${nested})
    get_filename_component(dir "${file}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    kor_unity(${target})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  string(REGEX REPLACE "/(libs|projects)/.*$" "/\\1" root "${CMAKE_CURRENT_SOURCE_DIR}")
  target_include_directories(${target} ${scope} "${root}")
  target_link_libraries(${target} ${scope} ${KL_DEPS} Threads::Threads)
  if(KL_PRIVATE_DEPS)
    if(sources)
      target_link_libraries(${target} PRIVATE ${KL_PRIVATE_DEPS})
    else()
      target_link_libraries(${target} INTERFACE ${KL_PRIVATE_DEPS})
    endif()
  endif()

  if(NOT KOR_BUILD_TESTS)
    return()
  endif()

  set(test_links ${target} ${KL_TEST_DEPS})
  file(GLOB_RECURSE testing_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp")
  if(testing_sources)
    add_library(${target}_testing STATIC ${testing_sources})
    kor_unity(${target}_testing)
    target_link_libraries(${target}_testing PUBLIC ${target} GTest::gtest)
    list(APPEND test_links ${target}_testing)
  endif()

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT test_sources)
    return()
  endif()
  set(labels ${name})
  if(KL_GL_TESTS)
    list(APPEND labels gl)
  endif()
  if(KL_SLOW_TESTS)
    list(APPEND labels slow)
  endif()

  # Test files whose suites run threads of their own form a second binary, the one a
  # ThreadSanitizer tree builds and runs; the rest stay out of that tree. Sources in tests/ whose
  # names do not end in "Test.cpp" are support code (fake servers, sanitizer options) for both.
  set(support_sources ${test_sources})
  list(FILTER support_sources EXCLUDE REGEX "Test\\.cpp$")
  list(FILTER test_sources INCLUDE REGEX "Test\\.cpp$")
  set(thread_sources)
  foreach(pattern ${KL_THREAD_TESTS})
    file(GLOB matched CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/${pattern}")
    if(NOT matched)
      message(FATAL_ERROR "kor_library(${name}): THREAD_TESTS entry tests/${pattern} matches no file")
    endif()
    list(APPEND thread_sources ${matched})
  endforeach()
  list(REMOVE_DUPLICATES thread_sources)
  if(thread_sources)
    list(REMOVE_ITEM test_sources ${thread_sources})
  endif()

  if(test_sources)
    kor_test_executable(${target}_tests NAME ${name} LABELS ${labels}
                        SOURCES ${test_sources} ${support_sources} LINKS ${test_links})
  endif()
  if(thread_sources)
    kor_test_executable(${target}_thread_tests NAME ${name}_threads LABELS ${labels} threads
                        SOURCES ${thread_sources} ${support_sources} LINKS ${test_links})
  endif()
endfunction()

# kor_test_executable(<target> NAME <short name> LABELS <labels...> SOURCES <files...>
#                     [LINKS <libraries...>] [SHARDED <suites...>])
#
# A GoogleTest binary whose suites become ctest entries "<short name>.<Suite>" (see
# KorTestSuites.cmake). Labels are joined with ':' ("core:threads"), since a test carries one
# label string here; select with a regular expression: ctest -L '(^|:)threads(:|$)'. A binary
# labelled "threads" is also part of the kor_thread_tests target that a ThreadSanitizer tree builds,
# or, when it links the client's library, of kor_client_thread_tests, and labelled "client_threads".
function(kor_test_executable target)
  cmake_parse_arguments(KT "" "NAME" "LABELS;SOURCES;LINKS;SHARDED" ${ARGN})
  add_executable(${target} ${KT_SOURCES})
  # Test sources spend their compile time generating code for their own bodies and for the test
  # framework's templates, which each batch instantiates anew: batches twice the libraries' size
  # compile a fifth faster.
  kor_unity(${target} SCALE 2)
  # In the sanitized trees (Debug) the test bodies compile without optimisation and without line
  # tables: the code under test keeps the tree's level and its lines in a sanitizer's stack traces;
  # the tests' own code and the framework's templates gain little from either at run time (a failed
  # expectation names its file and line itself) and take a quarter more compile time with them.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
  # In the address-sanitizer tree the checks belong to the code under test: the libraries' sources keep
  # them, and every access through the sanitizer's allocator is still watched. Instrumenting the test
  # bodies and the framework's templates as well costs a sixth of their compile time and checks little
  # but the tests themselves.
  if(KOR_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fno-sanitize=address,undefined)
  endif()
  target_link_libraries(${target} PRIVATE ${KT_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${KT_LABELS})
  if("threads" IN_LIST KT_LABELS)
    if("kor_sk2client" IN_LIST KT_LINKS)
      add_dependencies(kor_client_thread_tests ${target})
      list(APPEND labels client_threads)
    else()
      add_dependencies(kor_thread_tests ${target})
    endif()
  endif()
  string(REPLACE ";" ":" labels "${labels}")
  kor_add_test_suites(${target} NAME ${KT_NAME} LABELS "${labels}" SHARDED ${KT_SHARDED})
endfunction()
