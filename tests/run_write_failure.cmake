# Runs a program with standard output on a full device, /dev/full: it must stop,
# say so in one line on standard error and exit with status 1.
#
#   command               the program and its arguments, behind any launcher (a list)
#   input_file            bytes for standard input
#   expected_error_file   what standard error must hold, byte for byte
#   work_dir              where to keep what the program wrote, for a look after a failure

cmake_minimum_required(VERSION 3.25)

set(actual_error_file ${work_dir}/actual-error)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE /dev/full
    ERROR_FILE ${actual_error_file}
    RESULT_VARIABLE status)

file(READ ${expected_error_file} expected_error)
file(READ ${actual_error_file} actual_error)

set(faults "")
if(NOT status STREQUAL "1")
    string(APPEND faults "exit status ${status}, not 1\n")
endif()
if(NOT actual_error STREQUAL expected_error)
    string(APPEND faults "standard error differs\n--- expected:\n${expected_error}\n--- actual:\n${actual_error}\n---\n")
endif()

if(faults)
    # NOTICE prints the bytes as they are; FATAL_ERROR would reflow them.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "the failed write is not handled as it must be")
endif()
