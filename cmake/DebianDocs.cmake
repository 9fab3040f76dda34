# Run by CPack once the files are staged and before the .deb is made (CPACK_PRE_BUILD_SCRIPTS):
# Debian's layout for documentation, which a plain `cmake --install` leaves as it is. Manual pages
# are compressed with gzip -9n (no name or time stamp inside, so the package builds the same every
# time), and the package's copyright file and compressed changelog go under usr/share/doc.

function(admission_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "gzip ${file}: ${why}")
  endif()
endfunction()

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE pages "${stage}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  admission_gzip("${page}")
endforeach()

file(GLOB share_dirs LIST_DIRECTORIES true "${stage}/*/share" "${stage}/share")
list(GET share_dirs 0 share)
set(doc "${share}/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_ADMISSION_COPYRIGHT}" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_ADMISSION_CHANGELOG}" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
admission_gzip("${doc}/changelog")
