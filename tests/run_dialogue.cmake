# Runs one dialogue as a user would: bytes on standard input, then the exact bytes
# on standard output and standard error and the exit status are checked.
#
#   command                the program and its arguments, behind any launcher (a list)
#   input_file             bytes for standard input
#   expected_output_files  what standard output must hold, byte for byte: any one of these
#   closing_pause_file     the closing pause's own text, which must follow once, last
#   work_dir               where to keep what the program wrote, for a look after a failure

cmake_minimum_required(VERSION 3.25)

set(actual_output_file ${work_dir}/actual-output)
set(actual_error_file ${work_dir}/actual-error)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${actual_output_file}
    ERROR_FILE ${actual_error_file}
    RESULT_VARIABLE status)

file(READ ${closing_pause_file} closing_pause)
file(READ ${actual_output_file} actual_output)
file(READ ${actual_error_file} actual_error)

set(faults "")
if(NOT status STREQUAL "0")
    string(APPEND faults "exit status ${status}, not 0\n")
endif()

set(output_matches FALSE)
set(expected_outputs "")
foreach(expected_output_file IN LISTS expected_output_files)
    file(READ ${expected_output_file} expected_output)
    string(APPEND expected_output "${closing_pause}")
    if(actual_output STREQUAL expected_output)
        set(output_matches TRUE)
    endif()
    string(APPEND expected_outputs "--- expected:\n${expected_output}\n")
endforeach()
if(NOT output_matches)
    string(APPEND faults "standard output differs\n${expected_outputs}--- actual:\n${actual_output}\n---\n")
endif()

if(NOT actual_error STREQUAL "")
    string(APPEND faults "standard error is not empty:\n${actual_error}\n")
endif()

if(faults)
    # NOTICE prints the bytes as they are; FATAL_ERROR would reflow them.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "the dialogue is not as it must be")
endif()
