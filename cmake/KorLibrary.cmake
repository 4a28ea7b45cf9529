# kor_library(<name>
#   [DEPS <targets...>]          libraries this one links publicly
#   [PRIVATE_DEPS <targets...>]  libraries used only by its sources
#   [TEST_DEPS <targets...>]     extra libraries for its tests
#   [THREAD_TESTS]               its tests also run in the ThreadSanitizer tree
#   [GL_TESTS]                   its tests need a display (label part "gl")
#   [SLOW_TESTS])                its tests take long (label part "slow")
#
# Builds the static library kor_<name> from every .cpp in the calling folder and its
# subfolders, except tests/, testing/, main.cpp and subfolders with a CMakeLists.txt of their
# own. Headers are included rooted at libs/
# (or projects/). Tests in tests/ become one GoogleTest binary kor_<name>_tests;
# reusable fakes in testing/ become kor_<name>_testing, linked into the tests.
function(kor_library name)
  cmake_parse_arguments(KL "THREAD_TESTS;GL_TESTS;SLOW_TESTS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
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
    target_link_libraries(${target}_testing PUBLIC ${target} GTest::gtest)
    list(APPEND test_links ${target}_testing)
  endif()

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT test_sources)
    return()
  endif()
  add_executable(${target}_tests ${test_sources})
  target_link_libraries(${target}_tests PRIVATE ${test_links} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${name})
  if(KL_GL_TESTS)
    list(APPEND labels gl)
  endif()
  if(KL_SLOW_TESTS)
    list(APPEND labels slow)
  endif()
  if(KL_THREAD_TESTS)
    list(APPEND labels threads)
    add_dependencies(kor_thread_tests ${target}_tests)
  endif()
  # gtest_discover_tests cannot carry a list of labels, so a binary has one label joined with
  # ':' ("core:threads"); select with a regular expression: ctest -L '(^|:)threads(:|$)'.
  string(REPLACE ";" ":" labels "${labels}")
  gtest_discover_tests(${target}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
