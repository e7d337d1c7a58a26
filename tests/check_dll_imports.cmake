# Checks that a Windows program imports nothing but the system's own DLLs, so
# that it runs on a clean Windows with no compiler runtime installed.
#
#   objdump  the toolchain's objdump
#   program  the .exe to check

cmake_minimum_required(VERSION 3.25)

# The kernel and the C runtimes every Windows ships (msvcrt, and the UCRT with its
# API sets); Windows matches DLL names without regard to case.
set(system_dll_pattern "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

execute_process(
    COMMAND ${objdump} -p ${program}
    OUTPUT_VARIABLE headers
    RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${objdump} cannot read ${program}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "${program} names no DLL at all: not a Windows program?")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "${system_dll_pattern}")
        message(FATAL_ERROR "${program} needs ${dll}, which a clean Windows does not have")
    endif()
    message(STATUS "imports ${dll}")
endforeach()
