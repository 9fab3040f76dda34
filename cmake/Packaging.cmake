# Install rules and the Debian package. Included once, at the end of the top-level CMakeLists.txt,
# so that every program target is known by then.
#
# Build the package from a fresh clone:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DADMISSION_TESTS=OFF
#   cmake --build build -j
#   cpack --config build/CPackConfig.cmake -B build/package

include(GNUInstallDirs)

# Every program the package can ship. Each one is installed when its target exists in this build,
# together with its manual page man/NAME.1. A new tool is added here and gets a page beside the others.
set(ADMISSION_PROGRAMS admission admission-setup admission-report admission-import admission-offers)

set(ADMISSION_INSTALLED_PROGRAMS "")
foreach(program IN LISTS ADMISSION_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(EXISTS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(AUTHOR_WARNING "${program} has no manual page: add man/${program}.1")
  endif()
  # The formats of a program's own files, when it keeps any.
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.5)
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
  endif()
  list(APPEND ADMISSION_INSTALLED_PROGRAMS ${program})
endforeach()
message(STATUS "Programs installed: ${ADMISSION_INSTALLED_PROGRAMS}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME admission)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Admission maintainers")
set(CPACK_PACKAGE_CONTACT "Admission maintainers <maintainers@admission.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "A console program for a school's admissions office. It registers\n"
    "applicants with their marks and preferred stream, keeps the admission\n"
    "criteria of the Science, Commerce and Arts streams, allots each applicant\n"
    "the stream asked for when the percentage reaches it, and shows the\n"
    "allotment and merit lists. admission-setup prepares a folder and the\n"
    "administrator's login; admission-offers fills each stream's seats in\n"
    "merit order, with waiting lists and rounds of confirmation.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY admission)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) fills Depends from the shared libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The package's copyright file and changelog, and its manual pages compressed, as Debian wants them
# (lintian-clean): added to the staged files by cmake/DebianDocs.cmake.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
set(CPACK_ADMISSION_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
set(CPACK_ADMISSION_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake)

include(CPack)
