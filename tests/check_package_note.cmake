# Checks that a Linux program names its package in its .note.package, as
# readelf --notes shows it: the package's name and version, the processor it is
# built for and the system that built it.
#
#   readelf       the toolchain's readelf
#   program       the program to check
#   name version architecture os
#                 what the note must say

cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${readelf} --notes ${program}
    OUTPUT_VARIABLE notes
    RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${readelf} cannot read ${program}")
endif()
# readelf names the note's type from its owner, FDO, and its number, 0xcafe1a7e.
if(NOT notes MATCHES "FDO[ \t]+0x[0-9a-f]+[ \t]+FDO_PACKAGING_METADATA[ \t]*\n[ \t]*Packaging Metadata: ([^\n]*)")
    message(FATAL_ERROR "${program} has no package note:\n${notes}")
endif()
set(note "${CMAKE_MATCH_1}")
message(STATUS "${program}: ${note}")
foreach(field IN ITEMS name version architecture os)
    string(JSON value ERROR_VARIABLE error GET "${note}" ${field})
    if(error)
        message(FATAL_ERROR "the package note is no JSON object with a ${field}: ${note} (${error})")
    endif()
    if(NOT value STREQUAL "${${field}}")
        message(FATAL_ERROR "the package note's ${field} is ${value}, not ${${field}}")
    endif()
endforeach()
