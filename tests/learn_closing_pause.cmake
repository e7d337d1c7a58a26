# Asks the host's command interpreter for its "pause" once, with no input, and
# keeps what it writes: the text every dialogue must end with.
#
#   command      the interpreter running "pause", behind any launcher (a list)
#   input_file   an empty file for standard input
#   output_file  where the text is kept
#
# Wine's output goes to files, never to a pipe: a Wine service that outlives the
# run would hold a pipe open, and the test with it.

cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${output_file}
    ERROR_FILE ${output_file}.error
    RESULT_VARIABLE status)

file(READ ${output_file} closing_pause)
if(NOT status STREQUAL "0" OR closing_pause STREQUAL "")
    file(READ ${output_file}.error error)
    message(FATAL_ERROR "the host's \"pause\" did not answer (status ${status}): ${error}")
endif()
message(STATUS "the host's closing pause: [${closing_pause}]")
