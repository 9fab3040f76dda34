# Finds the system packages the build needs and says how to install any that is missing.

function(admission_require_package found package what)
  if(NOT ${found})
    message(FATAL_ERROR "${what} is missing. Install it with:\n  sudo apt-get install ${package}")
  endif()
endfunction()

if(ADMISSION_TESTS)
  find_package(GTest QUIET)
  admission_require_package(GTest_FOUND libgtest-dev "GoogleTest (for the test suite)")
endif()

# libxcrypt, for the yescrypt hash of the administrator's password.
find_path(ADMISSION_CRYPT_INCLUDE_DIR crypt.h)
find_library(ADMISSION_CRYPT_LIBRARY crypt)
if(ADMISSION_CRYPT_INCLUDE_DIR AND ADMISSION_CRYPT_LIBRARY)
  set(ADMISSION_CRYPT_FOUND TRUE)
endif()
admission_require_package(ADMISSION_CRYPT_FOUND libcrypt-dev "libxcrypt (crypt.h and libcrypt)")
add_library(admission_crypt UNKNOWN IMPORTED)
set_target_properties(admission_crypt PROPERTIES
  IMPORTED_LOCATION ${ADMISSION_CRYPT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ADMISSION_CRYPT_INCLUDE_DIR})
