// cointoss: simulate coin tosses, one numbered Heads or Tails line per toss.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr const char* pause_command = "pause";

// One draw of the C library's generator decides a toss by its parity alone.
// The generator is never seeded, so a given count gives the same tosses on a host.
std::string toss_coin()
{
    return std::rand() % 2 == 0 ? "Heads" : "Tails";
}

}  // namespace

int main()
{
    std::cout << "Enter number of coin toss simulations to run: ";
    // Stays 0 when the entry holds no number, so no toss is made.
    std::int32_t count = 0;
    std::cin >> count;

    // Once standard output has failed nobody can read a toss, so stop drawing.
    for (std::int32_t index = 0; index < count && std::cout; ++index) {
        const std::string result = toss_coin();
        std::cout << index + 1 << ": The result is: " << result << std::endl;
    }

    // A failed output is not reported as success, and the pause would prompt nobody.
    if (!std::cout) {
        std::cerr << "cointoss: cannot write to standard output\n";
        return EXIT_FAILURE;
    }
    std::system(pause_command);
    return EXIT_SUCCESS;
}
