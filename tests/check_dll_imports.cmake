# Checks that a Windows program imports nothing but the system's own DLLs, so
# that it runs on a clean Windows with no compiler runtime installed.
#
#   import_lister  the toolchain's objdump (MinGW) or dumpbin (MSVC)
#   program        the .exe to check

cmake_minimum_required(VERSION 3.25)

# The kernel and the C runtimes every Windows ships (msvcrt, and the UCRT with its
# API sets); Windows matches DLL names without regard to case.
set(system_dll_pattern "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

get_filename_component(lister_name ${import_lister} NAME_WE)
string(TOLOWER "${lister_name}" lister_name)
if(lister_name STREQUAL "dumpbin")
    execute_process(
        COMMAND ${import_lister} /nologo /dependents ${program}
        OUTPUT_VARIABLE headers
        RESULT_VARIABLE status)
    # dumpbin lists each DLL alone on an indented line.
    string(REGEX MATCHALL "[\r\n][ \t]+[A-Za-z0-9_.-]+\\.[Dd][Ll][Ll]" imports "${headers}")
else()
    execute_process(
        COMMAND ${import_lister} -p ${program}
        OUTPUT_VARIABLE headers
        RESULT_VARIABLE status)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
endif()
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${import_lister} cannot read ${program}")
endif()
if(NOT imports)
    message(FATAL_ERROR "${program} names no DLL at all: not a Windows program?")
endif()

foreach(import IN LISTS imports)
    string(REGEX REPLACE "^(DLL Name: |[\r\n][ \t]+)" "" dll "${import}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "${system_dll_pattern}")
        message(FATAL_ERROR "${program} needs ${dll}, which a clean Windows does not have")
    endif()
    message(STATUS "imports ${dll}")
endforeach()
