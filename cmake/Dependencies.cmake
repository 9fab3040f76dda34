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
