// ticketcost: price a ticket purchase, with a discount that grows for larger orders.

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>

namespace {

constexpr const char* pause_command = "pause";

constexpr double ticket_price = 64.5;       // dollars per ticket
constexpr std::int32_t bulk_threshold = 6;  // more tickets than this earn the bulk rate
constexpr double bulk_rate = 0.25;
constexpr double standard_rate = 0.05;
constexpr int cents_precision = 2;

}  // namespace

int main()
{
    // A failed output is not reported as success, and nobody is left waiting at
    // a prompt or a pause that could not be shown.
    const auto cannot_write = [] {
        std::cerr << "ticketcost: cannot write to standard output\n";
        return EXIT_FAILURE;
    };

    std::cout << "The tickets cost $64.50 per ticket." << std::endl;
    std::cout << "Enter the number of tickets to purchase" << std::endl;
    std::cout << "If you buy more than 6 tickets, you save 25% per ticket" << std::endl;
    std::cout << "Ticket quantities less than 6 are eligible to save 5% per ticket" << std::endl;
    std::cout << "by booking with our agency" << std::endl;
    std::cout << std::endl;

    std::cout << "No. tickets:> " << std::flush;
    if (!std::cout)
        return cannot_write();
    // Stays 0 when the entry holds no number, which prices an empty order.
    std::int32_t tickets = 0;
    std::cin >> tickets;

    const double retail_cost = static_cast<double>(tickets) * ticket_price;
    const double rate = tickets > bulk_threshold ? bulk_rate : standard_rate;
    const double discounted_cost = retail_cost - (retail_cost * rate);
    // The difference of the two costs, so the printed amounts add up.
    const double saving = retail_cost - discounted_cost;

    std::cout << std::endl;
    std::cout.setf(std::ios::fixed, std::ios::floatfield);
    std::cout << "The retail cost of " << tickets << " tickets is $" << std::setprecision(cents_precision)
              << retail_cost << " dollars." << std::endl;
    std::cout << "The discounted cost of " << tickets << " tickets is $" << std::setprecision(cents_precision)
              << discounted_cost << " dollars." << std::endl;
    std::cout << "You saved $" << std::setprecision(cents_precision) << saving
              << " dollars on your ticket purchase." << std::endl;

    // The writes since the last look may have failed, which the analyzer does not see.
    // cppcheck-suppress identicalConditionAfterEarlyExit
    if (!std::cout)
        return cannot_write();
    // What the pause does, and the status it ends with, are the host's affair.
    [[maybe_unused]] const int pause_status = std::system(pause_command);
    return EXIT_SUCCESS;
}
