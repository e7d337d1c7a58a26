// cointoss: simulate coin tosses, one numbered Heads or Tails line per toss.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr const char* pause_command = "pause";

constexpr std::string_view heads = "Heads";
constexpr std::string_view tails = "Tails";
constexpr std::string_view result_label = ": The result is: ";
// Room for the longest line: the largest toss number, the label, a result and the line end.
constexpr std::size_t line_capacity = std::numeric_limits<std::int32_t>::digits10 + 1 + result_label.size()
                                      + std::max(heads.size(), tails.size()) + 1;

// One draw of the C library's generator decides a toss by its parity alone.
// The generator is never seeded, so a given count gives the same tosses on a host.
std::string toss_coin()
{
    return std::string(std::rand() % 2 == 0 ? heads : tails);
}

}  // namespace

int main()
{
    // Every line must reach the user the moment it is complete. Unbuffered, a
    // line composed whole leaves in the one write that carries it, with no
    // stream machinery between.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // A failed output is not reported as success, and nobody is left waiting at
    // a prompt or a pause that could not be shown.
    const auto cannot_write = [] {
        std::cerr << "cointoss: cannot write to standard output\n";
        return EXIT_FAILURE;
    };

    std::cout << "Enter number of coin toss simulations to run: ";
    if (!std::cout)
        return cannot_write();
    // Stays 0 when the entry holds no number, so no toss is made.
    std::int32_t count = 0;
    std::cin >> count;

    // Once standard output has failed nobody can read a toss, so stop drawing.
    bool written = true;
    for (std::int32_t index = 0; index < count && written; ++index) {
        const std::string result = toss_coin();
        std::array<char, line_capacity> line{};
        char* end = std::to_chars(line.data(), line.data() + line.size(), index + 1).ptr;
        end = std::copy(result_label.begin(), result_label.end(), end);
        end = std::copy(result.begin(), result.end(), end);
        *end++ = '\n';
        const auto length = static_cast<std::size_t>(end - line.data());
        written = std::fwrite(line.data(), 1, length, stdout) == length;
    }

    if (!written)
        return cannot_write();
    // What the pause does, and the status it ends with, are the host's affair.
    [[maybe_unused]] const int pause_status = std::system(pause_command);
    return EXIT_SUCCESS;
}
