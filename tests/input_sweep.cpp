// Feeds a reproducible sweep of random inputs (white space, signs, digits and
// arbitrary bytes) to cointoss or ticketcost, and checks every run: exit status
// 0, nothing on standard error (where a sanitizer would report), and output of
// the one shape the dialogue allows for the count that input holds.
//
//   input_sweep cointoss|ticketcost <program>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int runs = 300;
constexpr std::uint32_t sweep_seed = 20261222;
constexpr std::string_view closing_pause = "Press any key to continue . . . \n";

struct Run {
    int status = -1;
    std::string output;  // standard output and standard error, as they came
};

struct Entry {
    std::string input;
    std::int32_t count;  // what the program must have read from the input
};

[[noreturn]] void fail(const std::string& why)
{
    std::cerr << "input_sweep: " << why << '\n';
    std::exit(EXIT_FAILURE);
}

// Runs the program with `input` on standard input, standard error merged into
// standard output, so any report of a sanitizer breaks the output's shape.
Run run(const char* program, const std::string& input)
{
    std::array<int, 2> to_program{};
    std::array<int, 2> from_program{};
    if (pipe(to_program.data()) != 0 || pipe(from_program.data()) != 0)
        fail("cannot make pipes");
    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork");
    if (child == 0) {
        dup2(to_program[0], STDIN_FILENO);
        dup2(from_program[1], STDOUT_FILENO);
        dup2(from_program[1], STDERR_FILENO);
        close(to_program[0]);
        close(to_program[1]);
        close(from_program[0]);
        close(from_program[1]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_program[0]);
    close(from_program[1]);
    // The inputs are far smaller than a pipe holds, so this cannot block.
    if (write(to_program[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        fail("cannot write the input");
    close(to_program[1]);

    Run result;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(from_program[0], buffer.data(), buffer.size())) > 0)
        result.output.append(buffer.data(), static_cast<size_t>(got));
    close(from_program[0]);
    if (waitpid(child, &result.status, 0) != child)
        fail("lost the program");
    return result;
}

class InputMaker {
public:
    explicit InputMaker(std::size_t max_digits) : max_digits_(max_digits) {}

    Entry next()
    {
        Entry entry{"", 0};
        if (pick(8) == 0) {
            // No number can start here: the entry fails and the count stays 0.
            entry.input += pick_from("abcxyz.#*\x7f\x80\xff");
            entry.input += tail();
            return entry;
        }
        for (std::size_t blanks = pick(4); blanks > 0; --blanks)
            entry.input += pick_from(" \t\n\r\v\f");
        const char sign = pick_from("+- ");  // a blank stands for no sign
        const bool negative = sign == '-';
        if (sign != ' ')
            entry.input += sign;
        // Held just beyond the 32-bit range at most, which is enough to read as a limit.
        constexpr std::int64_t beyond_range = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        std::int64_t value = 0;
        for (std::size_t digits = pick(max_digits_ + 1); digits > 0; --digits) {
            const char digit = pick_from("0123456789");
            entry.input += digit;
            value = std::min((value * 10) + (digit - '0'), beyond_range);
        }
        entry.count = to_count(negative ? -value : value);
        entry.input += tail();
        return entry;
    }

private:
    // A count out of range reads as the nearest limit.
    static std::int32_t to_count(std::int64_t value)
    {
        constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
    }

    std::size_t pick(std::size_t choices) { return generator_() % choices; }

    char pick_from(const char* choices) { return choices[pick(std::strlen(choices))]; }

    // Anything at all after the number, but first a byte that ends the entry there:
    // nothing that could continue the number, or start one where there was none.
    std::string tail()
    {
        std::string bytes;
        for (std::size_t length = pick(12); length > 0; --length)
            bytes += static_cast<char>(pick(256));
        constexpr std::string_view number_starts = "0123456789+- \t\n\r\v\f";
        if (!bytes.empty() && number_starts.find(bytes[0]) != std::string_view::npos)
            bytes[0] = '#';
        return bytes;
    }

    std::size_t max_digits_;
    std::mt19937 generator_{sweep_seed};
};

std::string shown(const std::string& bytes)
{
    std::string text;
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= ' ' && byte < 0x7f && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        }
    }
    return text;
}

bool cointoss_shape(const std::string& output, std::int32_t count)
{
    const std::string expected_start = "Enter number of coin toss simulations to run: ";
    std::size_t at = expected_start.size();
    if (output.compare(0, at, expected_start) != 0)
        return false;
    for (std::int32_t number = 1; number <= count; ++number) {
        const std::string line_start = std::to_string(number) + ": The result is: ";
        if (output.compare(at, line_start.size(), line_start) != 0)
            return false;
        at += line_start.size();
        if (output.compare(at, 6, "Heads\n") != 0 && output.compare(at, 6, "Tails\n") != 0)
            return false;
        at += 6;
    }
    return output.compare(at, std::string::npos, closing_pause) == 0;
}

bool ticketcost_shape(const std::string& output, std::int32_t tickets)
{
    const std::string count = std::to_string(tickets);
    const std::string amount = "\\$-?[0-9]+\\.[0-9]{2}";
    std::string shape = "The tickets cost \\$64\\.50 per ticket\\.\n"
                        "Enter the number of tickets to purchase\n"
                        "If you buy more than 6 tickets, you save 25% per ticket\n"
                        "Ticket quantities less than 6 are eligible to save 5% per ticket\n"
                        "by booking with our agency\n"
                        "\n"
                        "No\\. tickets:> \n";
    shape += "The retail cost of " + count + " tickets is " + amount + " dollars\\.\n";
    shape += "The discounted cost of " + count + " tickets is " + amount + " dollars\\.\n";
    shape += "You saved " + amount + " dollars on your ticket purchase\\.\n";
    shape += "Press any key to continue \\. \\. \\. \n";
    return std::regex_match(output, std::regex(shape));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "cointoss") != 0 && std::strcmp(argv[1], "ticketcost") != 0))
        fail("usage: input_sweep cointoss|ticketcost <program>");
    const bool cointoss = std::strcmp(argv[1], "cointoss") == 0;
    const char* program = argv[2];

    // Few digits for cointoss keep its runs short; ticketcost also meets counts
    // beyond the 32-bit range.
    InputMaker inputs(cointoss ? 3 : 12);
    for (int run_number = 1; run_number <= runs; ++run_number) {
        const Entry entry = inputs.next();
        const Run result = run(program, entry.input);
        const bool shaped = cointoss ? cointoss_shape(result.output, entry.count)
                                     : ticketcost_shape(result.output, entry.count);
        if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0 || !shaped)
            fail("run " + std::to_string(run_number) + " with input \"" + shown(entry.input) + "\" (count "
                 + std::to_string(entry.count) + "): exit status " + std::to_string(result.status)
                 + ", output:\n" + result.output);
    }
    std::cout << runs << " inputs, every run as it must be\n";
    return EXIT_SUCCESS;
}
