# cointoss dialogues.

# cointoss_case(<name> <input> <tosses> [ARGS <arg>...] [LAUNCHER <command>...])
# For <input> the program must print the prompt, then exactly <tosses> result
# lines, Heads or Tails by the parity of successive values of the host's unseeded
# generator: a seeded generator, a second draw per toss or a look at anything but
# parity all show up as wrong lines.
function(cointoss_case name input tosses)
    add_dialogue_test(cointoss.${name} PROGRAM cointoss INPUT "${input}"
        EXPECTED "Enter number of coin toss simulations to run: " TOSSES ${tosses} ${ARGN})
endfunction()

#             name                   input               tosses
cointoss_case(zero                   "0\n"               0)
cointoss_case(negative               "-5\n"              0)
cointoss_case(one                    "1\n"               1)
cointoss_case(three                  "3\n"               3)
cointoss_case(ten                    "10\n"              10)
cointoss_case(plus_sign              "+2\n"              2)
cointoss_case(lone_sign              "-\n"               0)
cointoss_case(letters                "abc\n"             0)
cointoss_case(empty_input            ""                  0)
cointoss_case(only_empty_lines       "\n\n\n"            0)
cointoss_case(count_then_text        "4 more text\n"     4)
cointoss_case(count_then_letters     "2abc\n"            2)
cointoss_case(count_without_line_end "3"                 3)
cointoss_case(blanks_and_empty_lines "\n \t\n   5\n"     5)
cointoss_case(two_counts_one_read    "1\n9\n"            1)
cointoss_case(arguments_ignored      "2\n"               2      ARGS --help 7)
cointoss_case(beyond_16_bits         "${most_tosses}\n"  ${most_tosses})
# CMake builds its 70,000 expected lines one at a time: 6 s alone, and over the
# usual minute on two processors shared with other builds.
set_tests_properties(cointoss.beyond_16_bits PROPERTIES TIMEOUT 300)

# With nobody able to read them, no tosses are drawn: even two billion end at once.
add_write_failure_test(cointoss.output_full_few  PROGRAM cointoss INPUT "3\n")
add_write_failure_test(cointoss.output_full_many PROGRAM cointoss INPUT "2000000000\n")
set_tests_properties(cointoss.output_full_many PROPERTIES TIMEOUT 10)
# The prompt and the first tosses fit; a later toss line does not, and the tosses
# stop there too.
add_write_failure_test(cointoss.output_fails_later PROGRAM cointoss INPUT "2000000000\n" ROOM 200)
if(TEST cointoss.output_fails_later)
    set_tests_properties(cointoss.output_fails_later PROPERTIES TIMEOUT 10)
endif()

if(memcheck)
    cointoss_case(memcheck.empty_input "" 0 LAUNCHER ${memcheck})
    cointoss_case(memcheck.letters "abc\n" 0 LAUNCHER ${memcheck})
    cointoss_case(memcheck.three "3\n" 3 LAUNCHER ${memcheck})
endif()
