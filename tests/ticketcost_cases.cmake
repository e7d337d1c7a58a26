# ticketcost dialogues.

string(CONCAT ticketcost_offer
    "The tickets cost $64.50 per ticket.${line_end}"
    "Enter the number of tickets to purchase${line_end}"
    "If you buy more than 6 tickets, you save 25% per ticket${line_end}"
    "Ticket quantities less than 6 are eligible to save 5% per ticket${line_end}"
    "by booking with our agency${line_end}"
    "${line_end}"
    "No. tickets:> ")

# ticketcost_case(<name> <input> <tickets> <retail> <discounted> <saving> [LAUNCHER <command>...])
# For <input> the program must price <tickets> tickets at these amounts. An amount
# written "a|b" lies exactly on a half cent, which the host may round either way.
function(ticketcost_case name input tickets retail discounted saving)
    string(REPLACE "|" ";" discounted_choices "${discounted}")
    string(REPLACE "|" ";" saving_choices "${saving}")
    set(expected_outputs "")
    foreach(discounted_choice IN LISTS discounted_choices)
        foreach(saving_choice IN LISTS saving_choices)
            string(CONCAT expected
                "${ticketcost_offer}${line_end}"
                "The retail cost of ${tickets} tickets is $${retail} dollars.${line_end}"
                "The discounted cost of ${tickets} tickets is $${discounted_choice} dollars.${line_end}"
                "You saved $${saving_choice} dollars on your ticket purchase.${line_end}")
            list(APPEND expected_outputs "${expected}")
        endforeach()
    endforeach()
    add_dialogue_test(ticketcost.${name} PROGRAM ticketcost INPUT "${input}" EXPECTED ${expected_outputs} ${ARGN})
endfunction()

#               name                  input              tickets  retail     discounted       saving
ticketcost_case(zero                  "0\n"              0        0.00       0.00             0.00)
ticketcost_case(one                   "1\n"              1        64.50      61.27            3.23)
ticketcost_case(two                   "2\n"              2        129.00     122.55           6.45)
ticketcost_case(six_standard_rate     "6\n"              6        387.00     367.65           19.35)
ticketcost_case(seven_bulk_rate       "7\n"              7        451.50     338.62|338.63    112.87|112.88)
ticketcost_case(eight                 "8\n"              8        516.00     387.00           129.00)
ticketcost_case(ten                   "10\n"             10       645.00     483.75           161.25)
ticketcost_case(hundred               "100\n"            100      6450.00    4837.50          1612.50)
ticketcost_case(negative              "-3\n"             -3       -193.50    -183.82          -9.68)
ticketcost_case(count_then_text       "10 tickets\n"     10       645.00     483.75           161.25)
ticketcost_case(blanks_and_empty_line "\n  2\n"          2        129.00     122.55           6.45)
ticketcost_case(letters               "many\n"           0        0.00       0.00             0.00)
ticketcost_case(empty_input           ""                 0        0.00       0.00             0.00)
ticketcost_case(beyond_int32          "99999999999\n"    2147483647 138512695231.50 103884521423.62 34628173807.88)

if(memcheck)
    ticketcost_case(memcheck.empty_input "" 0 0.00 0.00 0.00 LAUNCHER ${memcheck})
    ticketcost_case(memcheck.letters "many\n" 0 0.00 0.00 0.00 LAUNCHER ${memcheck})
    ticketcost_case(memcheck.six "6\n" 6 387.00 367.65 19.35 LAUNCHER ${memcheck})
endif()

add_write_failure_test(ticketcost.output_full PROGRAM ticketcost INPUT "6\n")
# The offer and the prompt fit; the result lines do not.
add_write_failure_test(ticketcost.output_fails_later PROGRAM ticketcost INPUT "6\n" ROOM 260)
