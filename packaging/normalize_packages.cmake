# Run by cpack once it has made the packages: each is rewritten so that its bytes
# depend on the commit alone, not on who built it, where, or with which umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    # rpmbuild itself names root as every owner (the package's file list says so)
    # and takes every time from SOURCE_DATE_EPOCH (the macros CMakeLists.txt gives it).
    if(package MATCHES "\\.rpm$")
        continue()
    endif()
    # The .deb's members, by strip-nondeterminism's ar handler (off unless named):
    # root as owner, the commit's time, and the mode 0644 whatever the umask.
    if(package MATCHES "\\.deb$")
        if(NOT CPACK_STRIP_NONDETERMINISM_EXECUTABLE)
            message(FATAL_ERROR "strip-nondeterminism was not found when the build was configured; "
                "the Debian package needs it to come out the same whoever builds it "
                "(Debian: apt-get install strip-nondeterminism)")
        endif()
        set(timestamp)
        if(DEFINED ENV{SOURCE_DATE_EPOCH})
            set(timestamp --timestamp $ENV{SOURCE_DATE_EPOCH})
        endif()
        execute_process(
            COMMAND "${CPACK_STRIP_NONDETERMINISM_EXECUTABLE}" --normalizers=+ar --type ar ${timestamp} "${package}"
            COMMAND_ERROR_IS_FATAL ANY)
        continue()
    endif()
    if(NOT CPACK_PYTHON3_EXECUTABLE)
        message(FATAL_ERROR "Python 3 was not found when the build was configured; "
            "the packages need it to come out the same whoever builds them")
    endif()
    execute_process(
        COMMAND "${CPACK_PYTHON3_EXECUTABLE}" "${CPACK_PROJECT_SOURCE_DIR}/packaging/normalize_package.py" "${package}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
