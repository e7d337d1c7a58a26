# Traces the write calls of one cointoss run: each toss line must leave in a
# write of its own, whole, the moment it is complete. Skipped where strace is
# missing or may not trace here.
#
#   program      the cointoss to trace
#   input_file   bytes for standard input: a count of a few tosses
#   tosses       how many toss lines that count gives
#   work_dir     where to keep the trace

cmake_minimum_required(VERSION 3.25)

find_program(strace strace)
if(NOT strace)
    message(NOTICE "SKIPPED: strace is not installed")
    return()
endif()
execute_process(COMMAND ${strace} -o /dev/null true RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status STREQUAL "0")
    message(NOTICE "SKIPPED: strace may not trace programs here")
    return()
endif()

# Only cointoss is traced, not the closing pause it starts.
set(trace_file ${work_dir}/writes)
execute_process(
    COMMAND ${strace} -qq -e trace=write -e signal=none -s 256 -o ${trace_file} ${program}
    INPUT_FILE ${input_file}
    OUTPUT_QUIET
    RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "cointoss under strace exited with status ${status}")
endif()

file(STRINGS ${trace_file} writes REGEX "^write\\(1, ")
# The prompt, then each toss line whole: strace shows the line end as \n.
set(patterns "^write\\(1, \"Enter number of coin toss simulations to run: \", 46\\) = 46$")
foreach(number RANGE 1 ${tosses})
    string(LENGTH "${number}: The result is: Heads\n" length)
    list(APPEND patterns "^write\\(1, \"${number}: The result is: (Heads|Tails)\\\\n\", ${length}\\) = ${length}$")
endforeach()

list(LENGTH writes write_count)
list(LENGTH patterns expected_count)
set(fault "")
if(NOT write_count EQUAL expected_count)
    set(fault "${write_count} writes, not ${expected_count}")
else()
    foreach(write pattern IN ZIP_LISTS writes patterns)
        if(NOT write MATCHES "${pattern}")
            set(fault "the write ${write} is not of the form ${pattern}")
            break()
        endif()
    endforeach()
endif()
if(fault)
    file(READ ${trace_file} trace)
    message(NOTICE "${trace}")
    message(FATAL_ERROR "toss lines must leave one whole line to a write: ${fault}")
endif()
