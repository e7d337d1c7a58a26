# Read by cpack before it makes each package.

# One commit gives the same package bytes whenever it is built: the time stamps
# are the commit's, unless the caller names a time of its own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git -C ${CPACK_PROJECT_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE commit_time
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET
        RESULT_VARIABLE status)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
endif()

# The Debian and RPM packages carry the license as their systems keep it, in
# place of the LICENSE among the documents.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_WITHOUT_LICENSE_PROJECT}" "${CPACK_DEBIAN_ONLY_PROJECT}")
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_WITHOUT_LICENSE_PROJECT}" "${CPACK_RPM_ONLY_PROJECT}")
    # rpm from 4.20 takes the build time from this macro; older ones from
    # SOURCE_DATE_EPOCH itself (use_source_date_epoch_as_buildtime).
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define _buildtime $ENV{SOURCE_DATE_EPOCH}")
    endif()
endif()
