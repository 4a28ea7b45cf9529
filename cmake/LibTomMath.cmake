# LibTomMath (big-number arithmetic of the content signatures and the login ciphers) comes without
# a CMake package on Debian: one imported target for every library that uses it.
if(NOT TARGET LibTomMath::LibTomMath)
  find_library(TOMMATH_LIBRARY tommath REQUIRED)
  find_path(TOMMATH_INCLUDE_DIR tommath.h REQUIRED)
  add_library(LibTomMath::LibTomMath UNKNOWN IMPORTED GLOBAL)
  set_target_properties(LibTomMath::LibTomMath PROPERTIES
    IMPORTED_LOCATION "${TOMMATH_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TOMMATH_INCLUDE_DIR}")
endif()
