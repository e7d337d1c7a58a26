# Asks the host's command interpreter for its "pause" once, with no input, and
# keeps what it writes: the text every dialogue must end with.
#
#   command      the interpreter running "pause", behind any launcher (a list)
#   input_file   an empty file for standard input
#   output_file  where the text is kept

cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${output_file}
    RESULT_VARIABLE status)

file(READ ${output_file} closing_pause)
if(NOT status STREQUAL "0" OR closing_pause STREQUAL "")
    message(FATAL_ERROR "the host's \"pause\" did not answer (status ${status})")
endif()
message(STATUS "the host's closing pause: [${closing_pause}]")
