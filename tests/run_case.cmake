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
elseif(NOT EXISTS ${output_file})
    # A device the host lacks (macOS has no /dev/full) is a skip, not a failure.
    message(NOTICE "SKIPPED: this host has no ${output_file}")
    return()
endif()
set(actual_error_file ${work_dir}/actual-error)

execute_process(
    COMMAND ${command}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${output_file}
    ERROR_FILE ${actual_error_file}
    RESULT_VARIABLE status)

# file(READ) drops the CR of a CR LF, so bytes are compared in hexadecimal.
function(read_bytes file variable)
    file(READ ${file} bytes HEX)
    set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

function(bytes_of text variable)
    file(WRITE ${work_dir}/scratch "${text}")
    read_bytes(${work_dir}/scratch bytes)
    set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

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
    bytes_of("${toss_lines}" toss_bytes)
    read_bytes(${closing_pause_file} closing_pause_bytes)
    read_bytes(${output_file} actual_bytes)
    file(READ ${closing_pause_file} closing_pause)
    set(output_matches FALSE)
    set(shown "")
    set(every_output_bytes "")
    foreach(expected_output_file IN LISTS expected_output_files)
        read_bytes(${expected_output_file} expected_bytes)
        string(APPEND every_output_bytes "${expected_bytes}${toss_bytes}${closing_pause_bytes}")
        if(actual_bytes STREQUAL "${expected_bytes}${toss_bytes}${closing_pause_bytes}")
            set(output_matches TRUE)
        endif()
        file(READ ${expected_output_file} expected_output)
        string(APPEND shown "--- expected:\n${expected_output}${toss_lines}${closing_pause}\n")
    endforeach()
    if(NOT output_matches)
        file(READ ${output_file} actual_output)
        # Said only where there is a CR to show, as in Windows line ends: a
        # byte 0d, at a byte's place in the hexadecimal.
        set(line_end_note "")
        string(REGEX MATCH "^([0-9a-f][0-9a-f])*0d" carriage_return "${every_output_bytes}${actual_bytes}")
        if(carriage_return)
            set(line_end_note " (here with CR LF shown as LF)")
        endif()
        string(APPEND faults "standard output differs${line_end_note}\n"
            "${shown}--- actual:\n${actual_output}\n--- actual, in hexadecimal:\n${actual_bytes}\n")
    endif()
endif()

set(expected_error_bytes "")
set(expected_error "")
if(DEFINED expected_error_file)
    read_bytes(${expected_error_file} expected_error_bytes)
    file(READ ${expected_error_file} expected_error)
endif()
read_bytes(${actual_error_file} actual_error_bytes)
if(NOT actual_error_bytes STREQUAL expected_error_bytes)
    file(READ ${actual_error_file} actual_error)
    string(APPEND faults "standard error differs\n--- expected:\n${expected_error}\n--- actual:\n${actual_error}\n---\n")
endif()

if(faults)
    # NOTICE prints the bytes as they are; FATAL_ERROR would reflow them.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "the run is not as it must be")
endif()
