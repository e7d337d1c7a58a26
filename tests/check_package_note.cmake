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
# GNU readelf 2.39 and later (and LLVM's, from some version) name the note's
# type from its owner, FDO, and its number, 0xcafe1a7e, and show its text; an
# older one shows its bytes.
if(notes MATCHES "\n[ \t]*FDO[ \t]+0x[0-9a-f]+[ \t]+[^\n]*\n[ \t]*Packaging Metadata: ([^\n]*)")
    set(note "${CMAKE_MATCH_1}")
elseif(notes MATCHES "FDO[ \t]+0x[0-9a-f]+[ \t]+Unknown note type: \\(0xcafe1a7e\\)[ \t]*\n[ \t]*description data: ([0-9a-f ]*)")
    string(REPLACE " " "" bytes "${CMAKE_MATCH_1}")
    set(note "")
    string(LENGTH "${bytes}" length)
    foreach(at RANGE 0 ${length} 2)
        string(SUBSTRING "${bytes}" ${at} 2 byte)
        # The text ends at its NUL.
        if(byte STREQUAL "00" OR byte STREQUAL "")
            break()
        endif()
        math(EXPR code "0x${byte}")
        string(ASCII ${code} character)
        string(APPEND note "${character}")
    endforeach()
else()
    message(FATAL_ERROR "${program} has no package note:\n${notes}")
endif()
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
