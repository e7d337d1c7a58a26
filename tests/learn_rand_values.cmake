# Asks the host's unseeded generator for its first values, once, and keeps them:
# the values every cointoss dialogue is checked against. Where the generator is
# glibc's or the Windows C runtime's own, the values must be that library's
# known sequence, so a helper that is wrong cannot make wrong expectations pass.
#
#   command      the helper first_rand_values and its count, behind any launcher (a list)
#   output_file  where the values are kept, one to a line
#
# The helper's output goes to files, never to a pipe: a Wine service that
# outlives the run would hold a pipe open, and the test with it.

cmake_minimum_required(VERSION 3.25)

set(known_glibc
    1804289383 846930886 1681692777 1714636915 1957747793
    424238335 719885386 1649760492 596516649 1189641421)
set(known_windows 41 18467 6334 26500 19169 15724 11478 29358 26962 24464)

execute_process(
    COMMAND ${command}
    OUTPUT_FILE ${output_file}.answer
    ERROR_FILE ${output_file}.error
    RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    file(READ ${output_file}.error error)
    message(FATAL_ERROR "first_rand_values did not answer (status ${status}): ${error}")
endif()
file(READ ${output_file}.answer answer)
string(STRIP "${answer}" answer)
string(REGEX REPLACE "[\r\n]+" ";" answer "${answer}")
list(POP_FRONT answer library)
list(SUBLIST answer 0 10 shown)
message(STATUS "rand() here: ${library}; its first values: ${shown} ...")

if(library STREQUAL "glibc" OR library STREQUAL "windows")
    set(known ${known_${library}})
    list(LENGTH known known_count)
    list(SUBLIST answer 0 ${known_count} first)
    if(NOT first STREQUAL known)
        message(FATAL_ERROR "${library}'s unseeded rand() starts ${known}, not ${first}")
    endif()
endif()

list(JOIN answer "\n" values)
file(WRITE ${output_file} "${values}\n")
