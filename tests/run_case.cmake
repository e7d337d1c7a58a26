# Runs a program as a user would, with bytes on standard input, and checks the
# exact bytes it writes and its exit status.
#
#   command                the program and its arguments, behind any launcher (a list)
#   input_file             bytes for standard input
#   work_dir               where to keep what the program wrote, for a look after a failure
#   expected_status        the exit status it must end with (default 0)
#   expected_outputs       files (a glob) of what standard output must hold, byte for
#                          byte: any one of them, followed by the closing pause
#   closing_pause_file     the closing pause's own text, which must come once, last
#   tosses                 with rand_values_file: after the expected output and before
#                          the pause, the lines of this many tosses, one draw each
#   rand_values_file       the first values of the host's unseeded generator, one to a line
#   windows_line_ends      whether the program ends its lines with CR LF
#   output_file            instead of a check: where standard output goes (/dev/full)
#   expected_error_file    what standard error must hold (default: nothing)

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED expected_status)
    set(expected_status 0)
endif()
if(NOT DEFINED output_file)
    set(output_file ${work_dir}/actual-output)
endif()
set(actual_error_file ${work_dir}/actual-error)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${output_file}
    ERROR_FILE ${actual_error_file}
    RESULT_VARIABLE status)

set(faults "")
if(NOT status STREQUAL expected_status)
    string(APPEND faults "exit status ${status}, not ${expected_status}\n")
endif()

# Heads for an even value, Tails for an odd one.
set(toss_lines "")
if(DEFINED tosses AND tosses GREATER 0)
    set(line_end "\n")
    if(windows_line_ends)
        set(line_end "\r\n")
    endif()
    file(STRINGS ${rand_values_file} values)
    list(SUBLIST values 0 ${tosses} drawn)
    set(number 0)
    foreach(value IN LISTS drawn)
        math(EXPR number "${number} + 1")
        math(EXPR parity "${value} % 2")
        set(side Tails)
        if(parity EQUAL 0)
            set(side Heads)
        endif()
        string(APPEND toss_lines "${number}: The result is: ${side}${line_end}")
    endforeach()
endif()

if(DEFINED expected_outputs)
    file(GLOB expected_output_files ${expected_outputs})
    file(READ ${closing_pause_file} closing_pause)
    file(READ ${output_file} actual_output)
    set(output_matches FALSE)
    set(expected_outputs "")
    foreach(expected_output_file IN LISTS expected_output_files)
        file(READ ${expected_output_file} expected_output)
        string(APPEND expected_output "${toss_lines}${closing_pause}")
        if(actual_output STREQUAL expected_output)
            set(output_matches TRUE)
        endif()
        string(APPEND expected_outputs "--- expected:\n${expected_output}\n")
    endforeach()
    if(NOT output_matches)
        string(APPEND faults "standard output differs\n${expected_outputs}--- actual:\n${actual_output}\n---\n")
    endif()
endif()

set(expected_error "")
if(DEFINED expected_error_file)
    file(READ ${expected_error_file} expected_error)
endif()
file(READ ${actual_error_file} actual_error)
if(NOT actual_error STREQUAL expected_error)
    string(APPEND faults "standard error differs\n--- expected:\n${expected_error}\n--- actual:\n${actual_error}\n---\n")
endif()

if(faults)
    # NOTICE prints the bytes as they are; FATAL_ERROR would reflow them.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "the run is not as it must be")
endif()
