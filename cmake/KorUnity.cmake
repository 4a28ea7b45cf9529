# kor_unity(<target> [SCALE <n>]): compiles the target's .cpp sources in batches of KOR_UNITY_BATCH
# (times n), each batch one generated source that includes its members. Runs at the end of the
# calling folder's CMakeLists.txt, so that source properties set after the target was made still
# count.
#
# The generated sources name their members by paths from the checkout's top folder (an include
# folder of the target), never absolute ones: a checkout in another folder then compiles the same
# text, and the compiler cache serves it; __FILE__ reads as it does without batching.
# Sources marked SKIP_UNITY_BUILD_INCLUSION, or with definitions of their own, compile alone.
set(KOR_UNITY_BATCH 0 CACHE STRING "Sources per unity batch in the project's libraries and tests (0: none)")

function(kor_unity target)
  cmake_parse_arguments(KU "" "SCALE" "" ${ARGN})
  if(NOT KOR_UNITY_BATCH GREATER 0)
    return()
  endif()
  if(NOT KU_SCALE)
    set(KU_SCALE 1)
  endif()
  math(EXPR batch "${KOR_UNITY_BATCH} * ${KU_SCALE}")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kor_unity_now [[${target}]] ${batch})")
endfunction()

function(kor_unity_now target batch)
  get_target_property(sources ${target} SOURCES)
  # A source added twice (by two optional parts of a target) is still one member.
  list(REMOVE_DUPLICATES sources)
  set(alone)
  set(joined)
  foreach(source IN LISTS sources)
    get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
    if(source MATCHES "\\.cpp$" AND NOT skip AND NOT definitions)
      get_filename_component(full "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${full}")
      list(APPEND joined "#include \"${relative}\"\n")
    else()
      list(APPEND alone "${source}")
    endif()
  endforeach()
  if(NOT joined)
    return()
  endif()

  kor_write_batches(batches "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}/unity" ${batch} ${joined})
  set_target_properties(${target} PROPERTIES SOURCES "${alone};${batches}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# kor_write_batches(<out var> <path stem> <batch size> <texts...>): writes the texts, batch size to a
# file, to <path stem>_0.cpp, _1.cpp, ... (rewritten only when their text changes) and sets the out
# variable to the files' list.
function(kor_write_batches out stem batch)
  set(texts ${ARGN})
  set(files)
  list(LENGTH texts count)
  if(count GREATER 0)
    math(EXPR last "(${count} - 1) / ${batch}")
    foreach(index RANGE ${last})
      math(EXPR first "${index} * ${batch}")
      list(SUBLIST texts ${first} ${batch} members)
      string(JOIN "" text ${members})
      file(CONFIGURE OUTPUT "${stem}_${index}.cpp" CONTENT "${text}" @ONLY)
      list(APPEND files "${stem}_${index}.cpp")
    endforeach()
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
