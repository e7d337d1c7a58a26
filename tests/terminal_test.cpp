// Drives cointoss through a pseudo-terminal, as a user at a console does: types
// a count, waits for the closing pause, ends it with one key (or with Ctrl-C),
// and checks the terminal's echo and line mode are back as they were.
//
//   terminal_test <cointoss> key|interrupt

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(20);
constexpr tcflag_t watched_modes = ICANON | ECHO;
constexpr std::string_view count_prompt = "Enter number of coin toss simulations to run: ";
constexpr std::string_view pause_prompt = "Press any key to continue . . . ";

[[noreturn]] void fail(const std::string& why)
{
    std::cerr << "terminal_test: " << why << '\n';
    std::exit(EXIT_FAILURE);
}

// Appends what the terminal shows to `screen` until `until` holds, or, when
// `until` is empty, until the terminal has been quiet for a moment.
void read_screen(int terminal, std::string& screen, bool (*until)(const std::string&))
{
    constexpr int quiet_ms = 200;
    const auto deadline = clock_type::now() + patience;
    while (until == nullptr || !until(screen)) {
        if (clock_type::now() > deadline)
            fail("timed out; the screen shows:\n" + screen);
        pollfd ready{terminal, POLLIN, 0};
        const int events = poll(&ready, 1, quiet_ms);
        if (events == 0 && until == nullptr)
            return;
        if (events <= 0)
            continue;
        std::array<char, 256> buffer{};
        const ssize_t got = read(terminal, buffer.data(), buffer.size());
        if (got <= 0)
            return;
        screen.append(buffer.data(), static_cast<size_t>(got));
    }
}

bool shows_count_prompt(const std::string& screen)
{
    return screen.find(count_prompt) != std::string::npos;
}

bool shows_pause_prompt(const std::string& screen)
{
    return screen.find(pause_prompt) != std::string::npos;
}

termios modes_of(int terminal)
{
    termios modes{};
    if (tcgetattr(terminal, &modes) != 0)
        fail("cannot read the terminal's modes");
    return modes;
}

// The pause must have taken the terminal out of line mode before the key is
// typed, or the key would be echoed and kept for a line.
void wait_for_key_mode(int terminal)
{
    const auto deadline = clock_type::now() + patience;
    while ((modes_of(terminal).c_lflag & watched_modes) != 0) {
        if (clock_type::now() > deadline)
            fail("the pause never left line mode");
        usleep(10'000);
    }
}

void type(int terminal, const std::string& keys)
{
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        fail("cannot type on the terminal");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "key") != 0 && std::strcmp(argv[2], "interrupt") != 0))
        fail("usage: terminal_test <cointoss> key|interrupt");
    const char* program = argv[1];
    const bool interrupt = std::strcmp(argv[2], "interrupt") == 0;

    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
        fail("cannot open a pseudo-terminal");
    const char* terminal_name = ptsname(controller);
    if (terminal_name == nullptr)
        fail("cannot name the pseudo-terminal");
    // Kept open here so the modes can be read while and after the program runs.
    const int terminal = open(terminal_name, O_RDWR | O_NOCTTY);
    if (terminal < 0)
        fail("cannot open the pseudo-terminal");
    const termios modes_before = modes_of(terminal);

    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork");
    if (child == 0) {
        // A session of its own, with the terminal as its controlling terminal, so
        // Ctrl-C reaches the program and the pause as it would at a console.
        setsid();
        const int own_terminal = open(terminal_name, O_RDWR);
        if (own_terminal < 0)
            _exit(127);
        dup2(own_terminal, STDIN_FILENO);
        dup2(own_terminal, STDOUT_FILENO);
        dup2(own_terminal, STDERR_FILENO);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }

    std::string screen;
    read_screen(controller, screen, shows_count_prompt);
    type(controller, "2\r");
    read_screen(controller, screen, shows_pause_prompt);
    wait_for_key_mode(terminal);
    type(controller, interrupt ? "\x03" : "x");

    int status = 0;
    if (waitpid(child, &status, 0) != child)
        fail("lost the program");
    read_screen(controller, screen, nullptr);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the program did not exit with status 0");
    const termios modes_after = modes_of(terminal);
    if ((modes_after.c_lflag & watched_modes) != (modes_before.c_lflag & watched_modes))
        fail("the terminal's echo and line mode are not as they were");
    // After the key the pause ends its line; after Ctrl-C it ends at once. The key is never echoed.
    const std::string screen_end = std::string(pause_prompt) + (interrupt ? "" : "\r\n");
    if (screen.size() < screen_end.size()
        || screen.compare(screen.size() - screen_end.size(), screen_end.size(), screen_end) != 0
        || screen.find(pause_prompt) != screen.rfind(pause_prompt))
        fail("the screen does not end with one pause as it must; it shows:\n" + screen);
    return EXIT_SUCCESS;
}
