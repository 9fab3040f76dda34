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

# nettle, for the SHA-256 that chains the history's entries and fingerprints an imported file.
find_path(ADMISSION_NETTLE_INCLUDE_DIR nettle/sha2.h)
find_library(ADMISSION_NETTLE_LIBRARY nettle)
if(ADMISSION_NETTLE_INCLUDE_DIR AND ADMISSION_NETTLE_LIBRARY)
  set(ADMISSION_NETTLE_FOUND TRUE)
endif()
admission_require_package(ADMISSION_NETTLE_FOUND nettle-dev "nettle (nettle/sha2.h and libnettle)")
add_library(admission_nettle UNKNOWN IMPORTED)
set_target_properties(admission_nettle PROPERTIES
  IMPORTED_LOCATION ${ADMISSION_NETTLE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ADMISSION_NETTLE_INCLUDE_DIR})
