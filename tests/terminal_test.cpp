// Drives the programs through a pseudo-terminal, as a user at a console does, and
// checks how the closing pause treats the terminal:
//
//   key                 the pause ends on one key, unechoed, and the modes come back
//   interrupt           Ctrl-C ends it, ends its line, and the modes come back
//   output_full         with standard output on /dev/full, the program gives up at
//                       once, before it waits for a count nobody was asked for
//   suspend_and_resume  at an interactive shell: Ctrl-Z and fg, again and again,
//                       then one key; at each prompt the shell has its own modes
//   killed_at_pause     at an interactive shell: cointoss is sent SIGTERM at the
//                       pause; nothing of the run is left, no key is lost, and the
//                       shell and its next command have their own modes, the
//                       suspend key among them
//   killed_at_pause_on_one_processor
//                       the same, with the shell, cointoss and the pause on one
//                       processor, where the shell reads the modes before the
//                       pause has noticed that cointoss has gone
//   killed_under_xargs  the same on one processor, with cointoss started by
//                       xargs, which leads the job in its place and exits
//                       normally once cointoss has gone
//   killed_under_script the same, with cointoss started by a script that then
//                       ends
//   timed_out_at_pause  the same, with cointoss ended by timeout --foreground,
//                       which itself exits normally
//   timed_out_at_pause_on_one_processor
//                       the same on one processor
//   killed_in_script    in a script that reads a line after cointoss, killed at the
//                       pause: the script reads the whole line, echoed
//   program_killed_in_job_script
//                       at an interactive shell, a script runs a program that
//                       runs the pause itself, then reads a line; killed at the
//                       pause, the program leaves the script the terminal
//   split_key           at an interactive shell: a key whose bytes come a little
//                       apart ends the pause whole, and none of it reaches the shell
//   split_character     the same with a UTF-8 character
//   key_at_once         a plain key ends the pause at once, well before an
//                       Escape alone does
//   suspend_amid_key    at an interactive shell: Ctrl-Z hard behind a key, again
//                       and again; at each prompt the pause has ended or is
//                       stopped, never still reading, and the shell has its
//                       own modes; after fg the job stays
//   suspend_amid_key_on_busy_processor
//                       the same on one processor kept busy, the Ctrl-Z
//                       anywhere up to a little after the key, and at times a
//                       second stop asked of the pause as it gives the modes back
//   suspend_once        at an interactive shell on one processor: Ctrl-Z, fg and
//                       a key; the shell and its next command have their own modes
//   suspend_under_xargs the same, with cointoss started by xargs
//   suspend_under_make  the same, with cointoss started by make
//   suspend_under_timeout
//                       the same, with cointoss started by timeout --foreground
//   suspend_under_script
//                       the same, with cointoss started by a script that then
//                       goes on
//   suspend_after_fg    the same, with cointoss started with & and brought to
//                       the foreground with fg before its count is typed
//   background_then_fg  at an interactive shell: pause started in the background,
//                       then brought to the foreground, waits for its key
//   pause_sent_tstp     at an interactive shell: SIGTSTP sent to the pause alone
//                       stops the whole job, so the shell has the terminal back
//                       with its own modes; fg and a key then end the run
//   key_then_command    at an interactive shell: a key and a command typed in
//                       one write, as a paste brings them; the key ends the
//                       pause and the shell runs the command
//   <ending>_<start>[_on_one_processor]
//                       at an interactive shell, with cointoss started <start>:
//                       at_prompt, by_xargs, by_make, by_script, by_timeout or
//                       after_fg (with & and then fg), the pause ended by
//                       <ending>: key, suspend (Ctrl-Z, fg and a key), kill
//                       (cointoss sent SIGTERM) or hangup (SIGHUP); the shell
//                       and its next command have their own modes, and a
//                       killed run leaves nothing behind
//
//   terminal_test <program> <scenario> [<shell>]
//
// The shell scenarios run under <shell>: bash, dash, zsh, fish, busybox (its
// sh), yash, ksh93 or mksh; bash when not named. "renamed-" before its name runs
// a copy of the shell's program under another file name. Exits 77 (a skip) where
// there is no pseudo-terminal, or no such shell, ps, timeout, xargs, make,
// taskset or /dev/full as the scenario needs, or where yash or ksh93 has no line
// editor.

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int skip_status = 77;
// How long the test waits for what must come: on a busy machine, seconds may pass.
// A pause that wants Enter, or a program that waits for a count nobody was
// asked for, never comes, however long.
constexpr auto patience = std::chrono::seconds(20);
// Long enough for a pause that wrongly ends by itself to have ended.
constexpr auto still_waiting_time = milliseconds(800);
// Apart, but closer than any two keys a person types.
constexpr auto split_key_gap = milliseconds(5);
constexpr int suspensions = 10;
constexpr int amid_key_rounds = 20;
constexpr int busy_amid_key_rounds = 60;
constexpr int busy_loops = 4;
// How long after the key its Ctrl-Z may come on a busy processor: longer than
// the pause takes to read a key and end. A second stop is asked as the modes
// come back.
constexpr int amid_key_gap_limit_us = 1500;
// The longest the test looks for the modes to come back before it asks the pause to stop again.
constexpr auto second_stop_limit = milliseconds(200);
// Between two looks at the processes.
constexpr auto poll_time = milliseconds(10);
// How long a prompt may take before the test asks whether the shell still waits for its job.
constexpr auto prompt_look_time = milliseconds(300);
constexpr int key_timing_runs = 8;
// The time the pause gives the rest of a longer key to come; a plain key must
// end it at least half of that sooner than an Escape alone.
constexpr auto key_gap = milliseconds(40);
// Several of the pause's ticks: time enough to notice it has lost the terminal.
constexpr auto settle_time = milliseconds(500);
constexpr tcflag_t watched_modes = ICANON | ECHO;
constexpr std::string_view count_prompt = "Enter number of coin toss simulations to run: ";
constexpr std::string_view pause_prompt = "Press any key to continue . . . ";
constexpr std::string_view shell_prompt = "terminal-test$ ";

// Thrown, not exited on, so that the terminal's destructor ends the session the
// test started however the test ends.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Skip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& why)
{
    throw Failure(why);
}

[[noreturn]] void skip(const std::string& why)
{
    throw Skip(why);
}

std::string file_name_of(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// `text` as one word at a POSIX shell, whatever it holds.
std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    return quoted + "'";
}

termios modes_of(int terminal)
{
    termios modes{};
    if (tcgetattr(terminal, &modes) != 0)
        fail("cannot read the terminal's modes");
    return modes;
}

bool in_key_mode(int terminal)
{
    return (modes_of(terminal).c_lflag & watched_modes) == 0;
}

// Whether the pause has all its modes: key mode, and the interrupt key that it
// holds off while the terminal passes to its own process group on again. Till
// then it is still taking the terminal.
bool waits_for_key(int terminal)
{
    const termios modes = modes_of(terminal);
    return (modes.c_lflag & watched_modes) == 0 && modes.c_cc[VINTR] != _POSIX_VDISABLE;
}

bool same_modes(const termios& one, const termios& other)
{
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_lflag == other.c_lflag;
}

bool installed(const std::string& command)
{
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file of the test's own, for a shell that needs one: a start-up file that
// sets the test's prompt, or ksh93's history, from which it names its jobs. It
// goes with the test, however the test ends.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view text)
    {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp")
                              + "/terminal-test-XXXXXX";
        const int file = mkstemp(pattern.data());
        if (file < 0)
            fail("cannot make a file for the shell");
        path_ = pattern;
        const bool whole = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(file);
        if (!whole)
            fail("cannot write a file for the shell");
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { unlink(path_.c_str()); }

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A pseudo-terminal with a program in a session of its own on it, as at a console.
class Terminal {
public:
    Terminal()
    {
        controller_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0)
            skip("cannot open a pseudo-terminal");
        // Held by the test alone: once it ends, however, the terminal hangs up, and
        // with it the shell and the jobs on it.
        keep_from_children(controller_);
        const char* name = ptsname(controller_);
        if (name == nullptr)
            skip("cannot name the pseudo-terminal");
        name_ = name;
        // Kept open here so the modes can be read while and after the program runs.
        terminal_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
        if (terminal_ < 0)
            skip("cannot open the pseudo-terminal");
        keep_from_children(terminal_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        // The program leads its session and process group. Whatever else has
        // the terminal for its own, in any group (a job the shell left stopped,
        // a pause in a group of its own, what a failed run orphaned), is ended
        // first: once the program has gone, nothing tells them apart.
        if (child_ > 0) {
            end_others_on_terminal();
            kill(-child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(terminal_);
        close(controller_);
    }

    // Starts the command `words` with the terminal as its controlling terminal,
    // so Ctrl-C and Ctrl-Z reach it as they would at a console.
    void start(const std::vector<std::string>& words)
    {
        std::vector<char*> argv(words.size() + 1, nullptr);
        std::transform(words.begin(), words.end(), argv.begin(),
                       [](const std::string& word) { return const_cast<char*>(word.c_str()); });
        child_ = fork();
        if (child_ < 0)
            fail("cannot fork");
        if (child_ == 0) {
            setsid();
            const int own_terminal = open(name_.c_str(), O_RDWR);
            if (own_terminal < 0)
                _exit(127);
            dup2(own_terminal, STDIN_FILENO);
            dup2(own_terminal, STDOUT_FILENO);
            dup2(own_terminal, STDERR_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }

    // Waits until the program ends, and gives its wait status.
    int wait_for_end(clock_type::duration limit = patience)
    {
        const auto deadline = clock_type::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(child_, &status, WNOHANG);
            if (ended == child_) {
                child_ = 0;
                return status;
            }
            if (ended != 0)
                fail("lost the program");
            if (clock_type::now() > deadline)
                fail("the program has not ended; the screen shows:\n" + screen_);
            take_output(milliseconds(50));
        }
    }

    // A file that lasts as long as the terminal; gives its path.
    const std::string& keep_file(std::string_view text)
    {
        files_.push_back(std::make_unique<ScratchFile>(text));
        return files_.back()->path();
    }

    [[nodiscard]] pid_t child() const { return child_; }
    [[nodiscard]] termios modes() const { return modes_of(terminal_); }
    [[nodiscard]] const std::string& screen() const { return screen_; }

    void type(std::string_view keys) const
    {
        if (write(controller_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            fail("cannot type on the terminal");
    }

    // Waits until the screen shows `text` after `from`, and gives where it ends.
    std::size_t wait_for(std::string_view text, std::size_t from, clock_type::duration limit = patience)
    {
        const std::optional<std::size_t> at = wait_up_to(text, from, limit);
        if (!at)
            fail("timed out waiting for \"" + std::string(text) + "\"; the screen shows:\n" + screen_);
        return *at;
    }

    // The same, giving nothing if the screen does not show `text` in time.
    std::optional<std::size_t> wait_up_to(std::string_view text, std::size_t from, clock_type::duration limit)
    {
        const auto deadline = clock_type::now() + limit;
        for (;;) {
            const std::size_t at = screen_.find(text, from);
            if (at != std::string::npos)
                return at + text.size();
            if (clock_type::now() > deadline)
                return std::nullopt;
            take_output(milliseconds(50));
        }
    }

    // Takes what the terminal shows until it has been quiet for a moment.
    void drain()
    {
        while (take_output(milliseconds(200))) {
        }
    }

    // Takes what the terminal shows for `time`.
    void watch_for(clock_type::duration time)
    {
        const auto until = clock_type::now() + time;
        while (clock_type::now() < until)
            take_output(milliseconds(20));
    }

    // Waits until the pause has taken the terminal out of line mode, so that a key
    // typed now is neither echoed nor kept for a line, and waits for its key;
    // gives false if it never does.
    bool wait_for_key_mode(clock_type::duration limit = patience)
    {
        const auto deadline = clock_type::now() + limit;
        while (!waits_for_key(terminal_)) {
            if (clock_type::now() > deadline)
                return false;
            take_output(milliseconds(10));
        }
        return true;
    }

    // Waits until the terminal's modes are `expected` (as same_modes compares
    // them); gives false if they never are.
    bool wait_for_modes(const termios& expected, clock_type::duration limit = patience)
    {
        const auto deadline = clock_type::now() + limit;
        while (!same_modes(modes_of(terminal_), expected)) {
            if (clock_type::now() > deadline)
                return false;
            take_output(milliseconds(10));
        }
        return true;
    }

    // The same, until the terminal has left the pause's key mode.
    bool wait_for_line_mode_back(clock_type::duration limit = patience)
    {
        const auto deadline = clock_type::now() + limit;
        while (in_key_mode(terminal_)) {
            if (clock_type::now() > deadline)
                return false;
            take_output(milliseconds(10));
        }
        return true;
    }

    // Waits, looking without a pause, until the terminal is back in line mode
    // or `limit` has passed: what is typed then comes at that very moment.
    void wait_for_line_mode(clock_type::duration limit) const
    {
        const auto deadline = clock_type::now() + limit;
        while (in_key_mode(terminal_) && clock_type::now() < deadline) {
        }
    }

private:
    // Sends SIGKILL to every process but the program whose controlling terminal
    // this is, as ps lists them, until none is left (one may start another
    // meanwhile); quietly does nothing where there is no ps.
    void end_others_on_terminal() const
    {
        const std::string own_name = name_.substr(std::string_view("/dev/").size());
        constexpr int most_rounds = 10;
        for (int round = 0; round < most_rounds; ++round) {
            const std::unique_ptr<FILE, int (*)(FILE*)> listing(
                popen("ps -A -o pid= -o tty= 2>/dev/null", "r"), pclose);
            if (!listing)
                return;
            std::vector<pid_t> others;
            std::array<char, 256> line{};
            while (std::fgets(line.data(), line.size(), listing.get()) != nullptr) {
                std::istringstream fields(line.data());
                pid_t pid = 0;
                std::string tty;
                if (fields >> pid >> tty && tty == own_name && pid != child_)
                    others.push_back(pid);
            }
            if (others.empty())
                return;
            for (const pid_t other : others)
                kill(other, SIGKILL);
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    static void keep_from_children(int descriptor)
    {
        if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0)
            fail("cannot keep the pseudo-terminal from the programs it runs");
    }

    bool take_output(milliseconds wait)
    {
        // select, not poll: macOS cannot poll a terminal.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(controller_, &ready);
        const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        timeval limit{static_cast<time_t>(whole_seconds.count()),
                      static_cast<suseconds_t>(std::chrono::microseconds(wait - whole_seconds).count())};
        if (select(controller_ + 1, &ready, nullptr, nullptr, &limit) <= 0)
            return false;
        std::array<char, 256> buffer{};
        const ssize_t got = read(controller_, buffer.data(), buffer.size());
        if (got <= 0)
            return false;
        screen_.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }

    int controller_ = -1;
    int terminal_ = -1;
    std::string name_;
    pid_t child_ = 0;
    std::string screen_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
};

// Answers cointoss's count prompt with 2, and gives where the pause prompt ends
// once the pause waits for a key.
std::size_t reach_pause(Terminal& terminal, std::size_t from)
{
    std::size_t at = terminal.wait_for(count_prompt, from);
    terminal.type("2\r");
    at = terminal.wait_for(pause_prompt, at);
    if (!terminal.wait_for_key_mode())
        fail("the pause never left line mode");
    return at;
}

// cointoss on its own on the terminal: count 2, then the pause, ended by `ending`.
void run_alone(const char* program, std::string_view ending)
{
    Terminal terminal;
    const termios modes_before = terminal.modes();
    terminal.start({program});
    const std::size_t at = reach_pause(terminal, 0);
    terminal.type(ending);

    const int status = terminal.wait_for_end();
    terminal.drain();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the program did not exit with status 0");
    if ((terminal.modes().c_lflag & watched_modes) != (modes_before.c_lflag & watched_modes))
        fail("the terminal's echo and line mode are not as they were");
    // A key or Ctrl-C ends the pause's line; the key is never echoed.
    const std::string rest = terminal.screen().substr(at);
    if (rest != "\r\n")
        fail("after the pause the screen shows \"" + rest + "\", not just the end of its line");
}

// The program with standard output on /dev/full and the terminal for input: it
// must stop at once with its message, not wait for a count.
void output_full(const char* program)
{
    if (access("/dev/full", W_OK) != 0)
        skip("this host has no /dev/full");
    Terminal terminal;
    terminal.start({"sh", "-c", "exec \"$0\" >/dev/full", program});
    const int status = terminal.wait_for_end();
    terminal.drain();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
        fail("the program did not exit with status 1");
    const std::string expected = file_name_of(program) + ": cannot write to standard output\r\n";
    if (terminal.screen() != expected)
        fail("the screen shows \"" + terminal.screen() + "\", not \"" + expected + "\"");
}

// What a start-up file must hold for `shell`, if it needs one: the test's
// prompt, and for yash and ksh93 a line editor (they have none unless told).
std::string startup_text(const std::string& shell)
{
    std::string prompt = "PS1=" + shell_quoted(shell_prompt) + "\n";
    if (shell == "mksh")
        return prompt;
    if (shell == "yash" || shell == "ksh93")
        return prompt + "set -o emacs\n";
    return "";
}

// Where the shell's program is started from: its name, found on PATH, or a copy
// of its file under another name (see main).
std::string shell_file;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::string shell_file_of(const std::string& shell)
{
    return shell_file.empty() ? shell : shell_file;
}

// The command that starts `shell` with no start-up files but `startup` (a path,
// or empty where the shell needs none): bash, dash, zsh, fish, busybox's sh,
// yash, ksh93 or mksh. fish reads no PS1: its prompt is a function of its own.
std::vector<std::string> shell_command(const std::string& shell, const std::string& startup = "")
{
    if (!installed(shell))
        skip("no " + shell + " to run the shell");
    const std::string file = shell_file_of(shell);
    if (shell == "yash" && !startup.empty())
        return {file, "--rcfile=" + startup};
    if (shell == "bash")
        return {file, "--norc", "--noprofile"};
    if (shell == "busybox")
        return {file, "sh"};
    if (shell == "zsh")
        return {file, "-f"};
    if (shell == "fish")
        return {file, "--no-config", "--init-command",
                "set -g fish_greeting; function fish_prompt; printf '%s' '" + std::string(shell_prompt)
                    + "'; end"};
    return {file};
}

// The command that shows the last command's exit status as status=<number>.
std::string status_command(const std::string& shell)
{
    return shell == "fish" ? "echo status=$status" : "echo status=$?";
}

// The first processor this test may run on, where taskset can tell.
std::string first_processor()
{
    const std::unique_ptr<FILE, int (*)(FILE*)> listing(
        popen(("taskset -cp " + std::to_string(getpid()) + " 2>/dev/null").c_str(), "r"), pclose);
    std::array<char, 256> line{};
    if (!listing || std::fgets(line.data(), line.size(), listing.get()) == nullptr)
        return "";
    // "pid 123's current affinity list: 0-3,8"
    const std::string text = line.data();
    const std::size_t list = text.rfind(": ");
    if (list == std::string::npos)
        return "";
    const std::size_t first = list + 2;
    return text.substr(first, text.find_first_not_of("0123456789", first) - first);
}

enum class Processors : unsigned char { any, one };

std::size_t start_shell(Terminal& terminal, const std::string& shell, Processors processors = Processors::any)
{
    const std::string startup_lines = startup_text(shell);
    const std::string startup = startup_lines.empty() ? "" : terminal.keep_file(startup_lines);
    std::vector<std::string> command = shell_command(shell, startup);
    // The shell's own words are kept plain and its history out of the user's
    // home. yash edits a line only where the terminal type tells it how.
    setenv("PS1", std::string(shell_prompt).c_str(), 1);
    setenv("TERM", shell == "yash" ? "xterm" : "dumb", 1);
    setenv("HISTFILE", shell == "ksh93" ? terminal.keep_file("").c_str() : "", 1);
    setenv("INPUTRC", "/dev/null", 1);
    if (!startup.empty() && shell != "yash")
        setenv("ENV", startup.c_str(), 1);
    else
        unsetenv("ENV");
    command.emplace_back("-i");
    // On one processor the shell, the program and the pause take turns, as they
    // do on a small machine, which is where their races show.
    if (processors == Processors::one) {
        const std::string processor = installed("taskset") ? first_processor() : "";
        if (processor.empty())
            skip("no taskset to keep the shell on one processor");
        command.insert(command.begin(), {"taskset", "-c", processor});
    }
    terminal.start(command);
    const std::size_t at = terminal.wait_for(shell_prompt, 0);
    // The shell has set its own modes for its prompt by now.
    std::this_thread::sleep_for(settle_time);
    // What yash and ksh93 may lose is their line editor's modes: without it
    // their rows would check nothing.
    if ((shell == "yash" || shell == "ksh93") && (terminal.modes().c_lflag & ICANON) != 0)
        skip(shell + " has no line editor on this terminal");
    return at;
}

// Runs `command` from the shell, which must start cointoss, with count 2; gives
// the modes a command runs with, and where the pause prompt ends once the pause
// waits for a key.
std::size_t run_to_pause(Terminal& terminal, const std::string& command, std::size_t from,
                         termios& command_modes)
{
    terminal.type(command + "\r");
    terminal.wait_for(count_prompt, from);
    command_modes = terminal.modes();
    return reach_pause(terminal, from);
}

// An interactive shell that has run cointoss to its pause: where the screen has
// got to, the shell's own modes at its prompt, and the modes commands run with.
struct AtPause {
    std::size_t at = 0;
    termios shell_modes{};
    termios command_modes{};
};

// How the shell starts cointoss: by its name, or by a command that leads the job
// in its place and exits normally once cointoss has gone. A shell that keeps the
// modes such a job leaves takes whatever is on the terminal at that moment.
// timed_out is timeout's, ended by it 2 s in; by_timeout's limit outlasts the run.
// in_background starts it with &, and then brings it to the foreground with fg.
enum class Start : unsigned char {
    by_name,
    by_xargs,
    by_make,
    by_timeout,
    timed_out,
    by_script,
    in_background
};

std::string start_command(const char* program, const std::string& shell, Start start)
{
    // zsh names a stopped or resumed job only while its command is short: there
    // the program is typed by its name, found on PATH, which holds its folder.
    std::string word = shell == "zsh" ? file_name_of(program) : shell_quoted(program);
    switch (start) {
    case Start::by_xargs:
        if (!installed("xargs"))
            skip("no xargs to start cointoss");
        return "xargs -o " + word + " </dev/null";
    case Start::by_make: {
        if (!installed("make"))
            skip("no make to start cointoss");
        // A rule of its own, given on the command line; make runs it through sh.
        std::string recipe;
        for (const char character : word)
            recipe += character == '$' ? std::string("$$") : std::string(1, character);
        return "make -s -f /dev/null --eval=" + shell_quoted("all: ; " + recipe);
    }
    case Start::by_timeout:
    case Start::timed_out:
        if (!installed("timeout"))
            skip("no timeout command");
        return std::string("timeout --foreground ") + (start == Start::timed_out ? "2 " : "600 ") + word;
    case Start::by_script:
        return R"(sh -c '"$0"; echo done' )" + word;
    case Start::in_background:
        return word + " &";
    case Start::by_name:
        break;
    }
    return word;
}

std::size_t resume_with_fg(Terminal& terminal, const char* program, std::size_t at, const std::string& which);

AtPause start_at_pause(Terminal& terminal, const char* program, const std::string& shell,
                       Processors processors = Processors::any, Start start = Start::by_name)
{
    AtPause run;
    const std::string command = start_command(program, shell, start);
    run.at = start_shell(terminal, shell, processors);
    run.shell_modes = terminal.modes();
    if (start != Start::in_background) {
        run.at = run_to_pause(terminal, command, run.at, run.command_modes);
        return run;
    }
    // In the background cointoss shows its count prompt, and stops as it reads
    // the count; fg gives it the terminal.
    const std::size_t typed_at = run.at;
    terminal.type(command + "\r");
    terminal.wait_for(count_prompt, typed_at);
    terminal.watch_for(settle_time);
    resume_with_fg(terminal, program, typed_at, "fg");
    terminal.watch_for(settle_time);
    run.command_modes = terminal.modes();
    run.at = reach_pause(terminal, typed_at);
    return run;
}

// Once the run has ended, the shell must have its own modes at its prompt, and
// the next command the modes commands run with, and see every key typed.
// A shell whose line editor sets its modes at once when a job has gone (zsh)
// may set them just before the pause gives its own back, when the pause is slow
// (under emulation): that costs one prompt line its editor's modes, which the
// shell sets again at its next prompt. There the first prompt is let be, and the
// one after the next command must have the shell's own modes.
enum class FirstPrompt : unsigned char { shells_own, may_lose_to_pause };

// The first prompt after cointoss has ended at the pause, by kill or timeout:
// zsh's may lose to the pause, as above.
FirstPrompt first_prompt_after_end(const std::string& shell)
{
    return shell == "zsh" ? FirstPrompt::may_lose_to_pause : FirstPrompt::shells_own;
}

void check_shell_is_whole(Terminal& terminal, std::size_t at, const termios& shell_modes,
                          const termios& command_modes, FirstPrompt first_prompt = FirstPrompt::shells_own)
{
    if (first_prompt == FirstPrompt::shells_own && !terminal.wait_for_modes(shell_modes))
        fail("once cointoss was gone, the terminal's modes at the prompt were not the shell's own");
    // Its output differs from the line typed, which the shell echoes: a shell
    // may write control sequences of its own before it (fish). The modes are
    // read while the command runs.
    terminal.type("echo running | tr a-z A-Z; sleep 1; echo whole-command | tr a-z A-Z\r");
    at = terminal.wait_for("RUNNING\r\n", at);
    const termios next_command_modes = terminal.modes();
    if ((next_command_modes.c_lflag & watched_modes) != (command_modes.c_lflag & watched_modes))
        fail("the next command ran without the echo and line mode commands run with");
    if (next_command_modes.c_cc[VSUSP] != command_modes.c_cc[VSUSP])
        fail("the next command ran without the suspend key commands run with");
    at = terminal.wait_for("WHOLE-COMMAND\r\n", at);
    if (first_prompt == FirstPrompt::may_lose_to_pause) {
        terminal.wait_for(shell_prompt, at);
        if (!terminal.wait_for_modes(shell_modes))
            fail("after the next command, the terminal's modes at the prompt were not the shell's own");
    }
}

// Types fg and waits until the shell has named the job it resumes, quoted in
// its own way. Only then has its line editor given the terminal up: key modes
// seen before may be the editor's own, and a Ctrl-Z typed then the shell's. The
// editor may end the echoed line with a control sequence of its own (zsh's
// bracketed paste).
std::size_t resume_with_fg(Terminal& terminal, const char* program, std::size_t at, const std::string& which)
{
    terminal.type("fg\r");
    const std::size_t job_name = terminal.wait_for("\r\n", terminal.wait_for("fg", at));
    at = terminal.wait_for("\r\n", job_name);
    if (terminal.screen().substr(job_name, at - job_name).find(file_name_of(program)) == std::string::npos)
        fail(which + " resumed another job; the screen shows:\n" + terminal.screen());
    return at;
}

void suspend_and_resume(const char* program, const std::string& shell)
{
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell);

    for (int suspension = 0; suspension < suspensions; ++suspension) {
        terminal.type("\x1a");
        at = terminal.wait_for(shell_prompt, at);
        if (!terminal.wait_for_modes(shell_modes))
            fail("after Ctrl-Z " + std::to_string(suspension + 1)
                 + ", the terminal's modes at the prompt were not the shell's own");
        at = resume_with_fg(terminal, program, at, "fg " + std::to_string(suspension + 1));
        if (!terminal.wait_for_key_mode())
            fail("after fg " + std::to_string(suspension + 1)
                 + ", the pause did not take its key mode again");
    }
    terminal.type("k");
    const std::size_t resumed = at;
    at = terminal.wait_for(shell_prompt, at);

    const std::string shown = terminal.screen().substr(resumed, at - resumed - shell_prompt.size());
    if (shown != "\r\n")
        fail("after fg and one key the screen shows \"" + shown
             + "\", not just the end of the pause's line; all of it:\n" + terminal.screen());
    terminal.type("echo status=$?\r");
    terminal.wait_for("status=0\r\n", at);
}

struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    std::string state;
    std::string command;  // with its arguments
    std::string line;     // as ps shows it
};

// Every process of the machine, as ps lists it.
std::vector<Process> processes()
{
    const std::unique_ptr<FILE, int (*)(FILE*)> listing(
        popen("ps -A -o pid= -o ppid= -o pgid= -o stat= -o args=", "r"), pclose);
    if (!listing)
        fail("cannot run ps");
    std::vector<Process> found;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), listing.get()) != nullptr) {
        Process process;
        std::istringstream fields(line.data());
        if (fields >> process.pid >> process.parent >> process.group >> process.state
            && std::getline(fields >> std::ws, process.command)) {
            process.line = line.data();
            found.push_back(process);
        }
    }
    return found;
}

// The processes still alive (zombies aside) in the process group `group`.
std::string live_processes_of_group(pid_t group)
{
    std::string live;
    for (const Process& process : processes())
        if (process.group == group && process.state.front() != 'Z')
            live += process.line;
    return live;
}

// The pid of the shell's one child, the job it runs in the foreground.
pid_t job_of(pid_t shell)
{
    const std::vector<Process> all = processes();
    const auto job = std::find_if(all.begin(), all.end(),
                                  [shell](const Process& process) { return process.parent == shell; });
    if (job == all.end()) {
        std::string listing;
        for (const Process& process : all)
            listing += process.line;
        fail("cannot find the job of shell " + std::to_string(shell) + " among:\n" + listing);
    }
    return job->pid;
}

// Whether `process` runs the command `name`, directly or through an emulator: a
// word of its command names it, other than the command a shell is given with -c
// (the shell that system() starts to run the pause, as "sh -c pause" or, with
// newer C libraries, "sh -c -- pause").
bool runs(const Process& process, const std::string& name)
{
    std::istringstream words(process.command);
    std::string before_previous;
    std::string previous;
    std::string word;
    while (words >> word) {
        const bool given_with_c = previous == "-c" || (previous == "--" && before_previous == "-c");
        if (!given_with_c && file_name_of(word) == name)
            return true;
        before_previous = previous;
        previous = word;
    }
    return false;
}

// The live process (zombies aside) that runs `name` among the descendants of the
// process `ancestor`, if it is there: the furthest from it, not a command that
// names it to start it (xargs). The pause waits in a process group of its own,
// and stops in the job's.
std::optional<Process> descendant_running(pid_t ancestor, const std::string& name)
{
    const std::vector<Process> all = processes();
    // Generation by generation, so the furthest come last.
    Process eldest;
    eldest.pid = ancestor;
    std::vector<Process> family{eldest};
    for (std::size_t i = 0; i < family.size(); ++i) {
        const pid_t parent = family[i].pid;
        std::copy_if(all.begin(), all.end(), std::back_inserter(family),
                     [parent](const Process& process) { return process.parent == parent; });
    }
    const auto found = std::find_if(family.rbegin(), family.rend() - 1, [&name](const Process& process) {
        return runs(process, name) && process.state.front() != 'Z';
    });
    if (found == family.rend() - 1)
        return std::nullopt;
    return *found;
}

std::optional<Process> pause_of_job(pid_t job)
{
    return descendant_running(job, "pause");
}

// Sends `signal_number` to cointoss, which the terminal's shell runs, and gives
// the pid of the job that runs it: cointoss itself, or what started it.
pid_t kill_job(const Terminal& terminal, const char* program, int signal_number = SIGTERM)
{
    const pid_t job = job_of(terminal.child());
    const std::optional<Process> started = descendant_running(terminal.child(), file_name_of(program));
    if (!started || kill(started->pid, signal_number) != 0)
        fail("cannot send signal " + std::to_string(signal_number) + " to cointoss");
    return job;
}

bool process_is_there(pid_t pid)
{
    return kill(pid, 0) == 0;
}

void need_ps()
{
    if (std::system("ps -A -o pid= >/dev/null 2>&1") != 0)
        skip("no ps to look for what a run leaves behind");
}

// The pause of the job the terminal's shell runs, which must be there.
pid_t pause_of_shell_job(const Terminal& terminal)
{
    const std::optional<Process> pause = pause_of_job(job_of(terminal.child()));
    if (!pause)
        fail("cannot find the pause among the job's processes");
    return pause->pid;
}

// Nothing of the job is left: neither its process group nor the pause, which
// waits in a group of its own. A pause that has given the modes back may still
// be ending, on a busy machine.
void fail_if_left_behind(pid_t group, pid_t pause)
{
    const auto deadline = clock_type::now() + patience;
    for (;;) {
        const std::string left = live_processes_of_group(group) + live_processes_of_group(pause);
        if (left.empty())
            return;
        if (clock_type::now() > deadline)
            fail("the run left these processes behind:\n" + left);
        std::this_thread::sleep_for(poll_time);
    }
}

void killed_at_pause(const char* program, const std::string& shell, Processors processors = Processors::any,
                     Start start = Start::by_name, int signal_number = SIGTERM)
{
    need_ps();
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell, processors, start);

    const pid_t pause = pause_of_shell_job(terminal);
    const pid_t job = kill_job(terminal, program, signal_number);
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes, first_prompt_after_end(shell));
    fail_if_left_behind(job, pause);
}

void timed_out_at_pause(const char* program, const std::string& shell,
                        Processors processors = Processors::any)
{
    Terminal terminal;
    auto [at, shell_modes, command_modes] =
        start_at_pause(terminal, program, shell, processors, Start::timed_out);
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes, first_prompt_after_end(shell));
}

// A script runs cointoss and then reads a line; cointoss is killed at the pause.
void killed_in_script(const char* program, const std::string& shell)
{
    need_ps();
    std::vector<std::string> command = shell_command(shell);
    Terminal terminal;
    const termios modes_before = terminal.modes();
    command.insert(command.end(), {"-c", R"("$0"; read line; echo "got=$line")", program});
    terminal.start(command);
    const std::size_t at = reach_pause(terminal, 0);

    const pid_t pause = pause_of_shell_job(terminal);
    const pid_t job = kill_job(terminal, program);
    if (!terminal.wait_for_modes(modes_before))
        fail("once cointoss was gone, the script's terminal did not have its modes back");
    terminal.type("hello\r");
    // The line is echoed whole, and the script reads it whole; a shell's notice
    // that cointoss was killed (busybox's) may come between them.
    terminal.wait_for("got=hello\r\n", terminal.wait_for("hello\r\n", at));
    terminal.wait_for_end();
    fail_if_left_behind(job, pause);
}

// At an interactive shell, a script runs a program that runs the pause itself, as
// a program calling system() does where the command interpreter runs its one
// command in its own place (bash's, as /bin/sh), and then reads a line. The
// program is killed at the pause, and the line must reach the script, which
// still leads the shell's job. timeout --foreground stands in for the program.
void program_killed_in_job_script(const std::string& shell)
{
    need_ps();
    if (!installed("timeout"))
        skip("no timeout command");
    Terminal terminal;
    std::size_t at = start_shell(terminal, shell);
    terminal.type(R"(sh -c 'timeout --foreground 60 pause; read line; echo "got=$line"')"
                  "\r");
    at = terminal.wait_for(pause_prompt, at);
    if (!terminal.wait_for_key_mode())
        fail("the pause never left line mode");
    const std::optional<Process> program = descendant_running(terminal.child(), "timeout");
    if (!program || kill(program->pid, SIGKILL) != 0)
        fail("cannot kill the program that runs the pause");
    // The line is typed once the pause has given the modes back, and so ended.
    if (!terminal.wait_for_line_mode_back())
        fail("once the program was killed, the pause never gave the modes back");
    terminal.type("hello\r");
    terminal.wait_for("hello\r\ngot=hello\r\n", at);
}

// The bytes of one key, `pieces`, come a little apart, as over a slow link.
void split_key(const char* program, const std::string& shell, const std::vector<std::string_view>& pieces)
{
    Terminal terminal;
    std::size_t at = start_shell(terminal, shell);
    termios command_modes{};
    at = run_to_pause(terminal, shell_quoted(program), at, command_modes);

    for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
        if (piece > 0)
            std::this_thread::sleep_for(split_key_gap);
        terminal.type(pieces[piece]);
    }
    at = terminal.wait_for(shell_prompt, at);
    std::this_thread::sleep_for(settle_time);
    terminal.type("echo whole-command\r");
    const std::size_t command_at = at;
    at = terminal.wait_for(shell_prompt, at);
    const std::string shown = terminal.screen().substr(command_at, at - command_at);
    if (shown.find("\r\nwhole-command\r\n") == std::string::npos)
        fail("part of the key reached the shell, which shows:\n" + shown);
}

// The modes the shell gives the commands it runs, seen while one runs.
termios modes_of_commands(Terminal& terminal, std::size_t& at)
{
    terminal.type("echo running | tr a-z A-Z; sleep 1\r");
    at = terminal.wait_for("RUNNING\r\n", at);
    const termios modes = terminal.modes();
    at = terminal.wait_for(shell_prompt, at);
    std::this_thread::sleep_for(settle_time);
    return modes;
}

// pause started in the background, at the shell's prompt, stops as it reaches
// for the terminal; once fg has given it the terminal it must wait for its key,
// and then leave the shell and its next command the modes they had, not those
// the shell's line editor had while the pause was started.
void background_then_fg(const std::string& shell)
{
    Terminal terminal;
    std::size_t at = start_shell(terminal, shell);
    const termios shell_modes = terminal.modes();
    const termios command_modes = modes_of_commands(terminal, at);
    terminal.type("pause &\r");
    // Its prompt and the shell's come in either order; then the pause stops as
    // it reaches for the terminal, which is not yet its own.
    at = terminal.wait_for(pause_prompt, at);
    terminal.watch_for(settle_time);
    terminal.type("fg\r");
    // The shell names the job it resumes, in its own words: not to be taken for
    // its notice that the job stopped.
    at = terminal.wait_for("\r\n", terminal.wait_for("pause", terminal.wait_for("fg\r\n", at)));
    if (!terminal.wait_for_key_mode())
        fail("after fg the pause did not take its key mode");
    terminal.watch_for(still_waiting_time);
    if (terminal.screen().find(shell_prompt, at) != std::string::npos)
        fail("after fg the pause ended without a key; the screen shows:\n" + terminal.screen());
    terminal.type("k");
    at = terminal.wait_for(shell_prompt, at);
    terminal.type(status_command(shell) + "\r");
    at = terminal.wait_for("status=0\r\n", at);
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes);
}

// Processes that keep one processor busy for as long as they are kept, as other
// work on a small machine does; each also ends once the test has gone.
class BusyLoops {
public:
    BusyLoops(const std::string& processor, int count)
    {
        const pid_t test = getpid();
        for (int loop = 0; loop < count; ++loop) {
            const pid_t busy = fork();
            if (busy < 0)
                fail("cannot fork a busy loop");
            if (busy == 0) {
                for (;;) {
                    for (volatile int spin = 0; spin < spins_between_looks; ++spin) {
                    }
                    if (getppid() != test)
                        _exit(0);
                }
            }
            loops_.push_back(busy);
            const std::string pin = "taskset -cp " + processor + " " + std::to_string(busy) + " >/dev/null";
            if (std::system(pin.c_str()) != 0)
                fail("cannot keep a busy loop on processor " + processor);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops()
    {
        for (const pid_t busy : loops_) {
            kill(busy, SIGKILL);
            waitpid(busy, nullptr, 0);
        }
    }

private:
    // Between two looks at whether the test is still there.
    static constexpr int spins_between_looks = 10000000;
    std::vector<pid_t> loops_;
};

// How the Ctrl-Z of each round comes: hard behind the key, or (on a busy
// processor) anywhere from there to a little after the pause has taken the key,
// when it is reading the key, giving the modes back, handing the terminal to
// its job, stopping it, or ending; and at times a second stop is asked of the
// pause as it gives the modes back to stop, as a second Ctrl-Z from an
// impatient hand may come, or a SIGTSTP sent to the job.
enum class AmidKey : unsigned char { hard_behind, on_busy_processor };

// Whether the shell still waits for `job`: it is there, and not stopped.
bool job_runs(pid_t job)
{
    const std::vector<Process> all = processes();
    const auto found =
        std::find_if(all.begin(), all.end(), [job](const Process& process) { return process.pid == job; });
    return found != all.end() && found->state.front() != 'T' && found->state.front() != 'Z';
}

// Waits, after a Ctrl-Z, until the shell shows its prompt, and gives where it
// ends. A Ctrl-Z that reaches the terminal once the job has stopped or ended is
// the shell's, and the terminal throws away what it has yet to show, the
// shell's prompt with it: once the shell no longer waits for the job, an empty
// line brings another.
std::size_t wait_for_prompt_after_ctrl_z(Terminal& terminal, pid_t job, std::size_t at,
                                         const std::string& which)
{
    const auto deadline = clock_type::now() + patience;
    bool asked_again = false;
    for (;;) {
        if (const std::optional<std::size_t> prompt = terminal.wait_up_to(shell_prompt, at, prompt_look_time))
            return *prompt;
        if (!asked_again && !job_runs(job)) {
            asked_again = true;
            terminal.type("\r");
        }
        if (clock_type::now() > deadline)
            fail("after Ctrl-Z " + which + " the shell never showed its prompt; the job's processes:\n"
                 + live_processes_of_group(job) + "the screen shows:\n" + terminal.screen());
    }
}

// Waits until the pause of `job` has stopped with its job or ended, as it must
// once the shell has its prompt; gives it if it is there, stopped. One still
// running then reads what is typed at the shell, and is never either.
std::optional<Process> stopped_pause_of(pid_t job, const std::string& which)
{
    const auto deadline = clock_type::now() + patience;
    for (;;) {
        std::optional<Process> pause = pause_of_job(job);
        if (!pause || pause->state.front() == 'T')
            return pause;
        if (clock_type::now() > deadline)
            fail("after Ctrl-Z " + which
                 + " the shell has the terminal, but the pause is not stopped: " + pause->line);
        std::this_thread::sleep_for(poll_time);
    }
}

// Types round `round`'s key and Ctrl-Z at the pause of `job`, the Ctrl-Z `gap`
// behind the key where `amid` has it come a little after.
void type_key_and_ctrl_z(const Terminal& terminal, pid_t job, int round, AmidKey amid,
                         std::chrono::microseconds gap)
{
    const bool busy = amid == AmidKey::on_busy_processor;
    // Half the rounds hard behind, half a little after; a second stop in some.
    const std::optional<Process> waiting = busy && round % 3 == 0 ? pause_of_job(job) : std::nullopt;
    terminal.type("k");
    if (busy && round % 2 == 0)
        std::this_thread::sleep_for(gap);
    terminal.type("\x1a");
    if (waiting) {
        // Asked again as the pause gives the modes back to stop, or ends:
        // sent, not typed, the stop comes at that very moment.
        terminal.wait_for_line_mode(second_stop_limit);
        kill(waiting->pid, SIGTSTP);
    }
}

// Brought back with fg, the pause of `job` waits for its key again, and the job
// stays: no notice that it stopped, no prompt.
void check_job_stays(Terminal& terminal, pid_t job, std::size_t at, const std::string& which)
{
    if (!terminal.wait_for_key_mode())
        fail("after fg " + which + ", the pause did not take its key mode again");
    terminal.watch_for(settle_time);
    const std::optional<Process> resumed = pause_of_job(job);
    if (terminal.screen().find(shell_prompt, at) != std::string::npos || !resumed
        || resumed->state.front() == 'T')
        fail("after fg " + which + " the job stopped again by itself; the screen shows:\n"
             + terminal.screen());
}

// A key and a Ctrl-Z, which takes the key back from the input if the pause has
// not read it: again and again. The pause either took the key first, and has
// ended, or is stopped with its job; never still reading, to take what is typed
// next at the shell, nor giving the modes back over the shell's own. Brought
// back with fg, the job stays: the pause waits for its key again. Once the
// pause has ended, cointoss runs again.
void suspend_amid_key(const char* program, const std::string& shell, AmidKey amid = AmidKey::hard_behind)
{
    need_ps();
    Terminal terminal;
    const bool busy = amid == AmidKey::on_busy_processor;
    auto [at, shell_modes, command_modes] =
        start_at_pause(terminal, program, shell, busy ? Processors::one : Processors::any);
    std::optional<BusyLoops> loops;
    int rounds = amid_key_rounds;
    if (busy) {
        loops.emplace(first_processor(), busy_loops);
        rounds = busy_amid_key_rounds;
    }
    // The same gaps each run, so that a failure comes again as it came.
    std::minstd_rand gaps(busy_amid_key_rounds);
    std::uniform_int_distribution<int> gaps_us(0, amid_key_gap_limit_us);

    int suspended = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string which = std::to_string(round);
        const pid_t job = job_of(terminal.child());
        type_key_and_ctrl_z(terminal, job, round, amid, std::chrono::microseconds(gaps_us(gaps)));
        at = wait_for_prompt_after_ctrl_z(terminal, job, at, which);
        const std::optional<Process> pause = stopped_pause_of(job, which);
        if (!same_modes(terminal.modes(), shell_modes))
            fail("after Ctrl-Z " + which + ", the terminal's modes at the prompt were not the shell's own");
        // The rest of cointoss, stopped or not, is ended before the next run.
        if (process_is_there(job))
            at = resume_with_fg(terminal, program, at, "fg " + which);
        if (pause) {
            ++suspended;
            check_job_stays(terminal, job, at, which);
        } else {
            if (process_is_there(job))
                at = terminal.wait_for(shell_prompt, at);
            at = run_to_pause(terminal, shell_quoted(program), at, command_modes);
        }
    }
    if (suspended == 0)
        fail("in " + std::to_string(rounds) + " rounds the pause always took the key before the Ctrl-Z");
    terminal.type("k");
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes);
}

// Once the job is stopped and the shell has its prompt: fg, the pause's key mode
// again, one key, and the shell whole.
void resume_to_the_end(Terminal& terminal, const char* program, std::size_t at, const termios& shell_modes,
                       const termios& command_modes)
{
    at = resume_with_fg(terminal, program, at, "fg");
    if (!terminal.wait_for_key_mode())
        fail("after fg, the pause did not take its key mode again");
    terminal.type("k");
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes);
}

// Ctrl-Z, fg and a key, once, with everything on one processor: the shell
// reaches its prompt before the pause has given the modes back, and must still
// have its own modes, and its next command the modes commands run with.
void suspend_once(const char* program, const std::string& shell, Start start = Start::by_name,
                  Processors processors = Processors::one)
{
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell, processors, start);
    terminal.type("\x1a");
    at = terminal.wait_for(shell_prompt, at);
    std::this_thread::sleep_for(settle_time);
    resume_to_the_end(terminal, program, at, shell_modes, command_modes);
}

// SIGTSTP sent to the pause alone, as a user or a tool that sees it waiting may
// send it: the pause is the shell's grandchild, so only if the whole job stops
// does the shell get the terminal back, as after Ctrl-Z.
void pause_sent_tstp(const char* program, const std::string& shell)
{
    need_ps();
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell);
    if (kill(pause_of_shell_job(terminal), SIGTSTP) != 0)
        fail("cannot send SIGTSTP to the pause");
    const std::optional<std::size_t> prompt = terminal.wait_up_to(shell_prompt, at, patience);
    if (!prompt)
        fail("after SIGTSTP to the pause alone the shell never had the terminal back; the screen shows:\n"
             + terminal.screen());
    at = *prompt;
    if (!terminal.wait_for_modes(shell_modes))
        fail("after SIGTSTP to the pause, the terminal's modes at the prompt were not the shell's own");
    resume_to_the_end(terminal, program, at, shell_modes, command_modes);
}

// A key and, in the same write, a command, as a paste brings them: the key ends
// the pause, and what follows it is the shell's, which runs the command. The
// command's output differs from its line, which the shell may echo.
void key_then_command(const char* program, const std::string& shell)
{
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell);
    terminal.type("kecho typed-ahead | tr a-z A-Z\r");
    const std::optional<std::size_t> output = terminal.wait_up_to("TYPED-AHEAD\r\n", at, patience);
    if (!output)
        fail("the command typed after the key did not run; the screen shows:\n" + terminal.screen());
    at = terminal.wait_for(shell_prompt, *output);
    check_shell_is_whole(terminal, at, shell_modes, command_modes);
}

// One key at the pause, however cointoss was started: the shell and its next
// command have their own modes.
void key_at_pause(const char* program, const std::string& shell, Processors processors, Start start)
{
    Terminal terminal;
    auto [at, shell_modes, command_modes] = start_at_pause(terminal, program, shell, processors, start);
    terminal.type("k");
    at = terminal.wait_for(shell_prompt, at);
    check_shell_is_whole(terminal, at, shell_modes, command_modes);
}

// The ways of starting cointoss that every shell's rows take, by the names the
// rows give them.
constexpr std::array<std::pair<std::string_view, Start>, 6> row_starts{{
    {"at_prompt", Start::by_name},
    {"by_xargs", Start::by_xargs},
    {"by_make", Start::by_make},
    {"by_script", Start::by_script},
    {"by_timeout", Start::by_timeout},
    {"after_fg", Start::in_background},
}};
constexpr std::string_view one_processor_suffix = "_on_one_processor";

// A row that every shell has: key_then_command, or "<ending>_<start>", with
// "_on_one_processor" after it to run on one processor. The ending is a key at
// the pause (key), Ctrl-Z, fg and a key (suspend), cointoss sent SIGTERM (kill)
// or SIGHUP (hangup); the start is one of row_starts. Gives false for a name of
// no such row.
bool run_every_shell_row(const char* program, std::string_view scenario, const std::string& shell)
{
    if (scenario == "key_then_command") {
        key_then_command(program, shell);
        return true;
    }
    Processors processors = Processors::any;
    if (scenario.size() > one_processor_suffix.size()
        && scenario.substr(scenario.size() - one_processor_suffix.size()) == one_processor_suffix) {
        processors = Processors::one;
        scenario.remove_suffix(one_processor_suffix.size());
    }
    const std::size_t split = scenario.find('_');
    if (split == std::string_view::npos)
        return false;
    const std::string_view ending = scenario.substr(0, split);
    const std::string_view start_name = scenario.substr(split + 1);
    const auto* const start =
        std::find_if(row_starts.begin(), row_starts.end(),
                     [start_name](const auto& known) { return known.first == start_name; });
    if (start == row_starts.end())
        return false;
    if (ending == "key")
        key_at_pause(program, shell, processors, start->second);
    else if (ending == "suspend")
        suspend_once(program, shell, start->second, processors);
    else if (ending == "kill")
        killed_at_pause(program, shell, processors, start->second, SIGTERM);
    else if (ending == "hangup")
        killed_at_pause(program, shell, processors, start->second, SIGHUP);
    else
        return false;
    return true;
}

// How long cointoss takes to end once `key` is typed at its pause.
clock_type::duration time_to_end(const char* program, std::string_view key)
{
    Terminal terminal;
    terminal.start({program});
    const std::size_t at = reach_pause(terminal, 0);
    const auto typed = clock_type::now();
    terminal.type(key);
    terminal.wait_for("\r\n", at);
    const auto took = clock_type::now() - typed;
    terminal.wait_for_end();
    return took;
}

// A plain key is whole as soon as it is typed: the pause ends at once, not after
// the time the rest of a longer key may take, which it waits for after an Escape
// alone. Timed in pairs, so that a busy machine slows both alike; the fastest of
// each counts.
void key_at_once(const char* program)
{
    auto fastest_plain = clock_type::duration::max();
    auto fastest_escape = clock_type::duration::max();
    for (int run = 0; run < key_timing_runs; ++run) {
        fastest_plain = std::min(fastest_plain, time_to_end(program, "x"));
        fastest_escape = std::min(fastest_escape, time_to_end(program, "\x1b"));
    }
    if (fastest_plain > fastest_escape - key_gap / 2) {
        const auto in_us = [](clock_type::duration time) {
            return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
        };
        fail("the pause took " + in_us(fastest_plain) + " us at best to end on a plain key, and "
             + in_us(fastest_escape) + " us on an Escape alone");
    }
}

// The way of the Ctrl-Z that the scenario `scenario` names, if it is suspend_amid_key's.
std::optional<AmidKey> amid_key_of(std::string_view scenario)
{
    if (scenario == "suspend_amid_key")
        return AmidKey::hard_behind;
    if (scenario == "suspend_amid_key_on_busy_processor")
        return AmidKey::on_busy_processor;
    return std::nullopt;
}

void run_scenario(const char* program, std::string_view scenario, const std::string& shell)
{
    if (scenario == "key")
        run_alone(program, "x");
    else if (scenario == "interrupt")
        run_alone(program, "\x03");
    else if (scenario == "output_full")
        output_full(program);
    else if (scenario == "suspend_and_resume")
        suspend_and_resume(program, shell);
    else if (scenario == "killed_at_pause")
        killed_at_pause(program, shell);
    else if (scenario == "killed_at_pause_on_one_processor")
        killed_at_pause(program, shell, Processors::one);
    else if (scenario == "killed_under_xargs")
        killed_at_pause(program, shell, Processors::one, Start::by_xargs);
    else if (scenario == "timed_out_at_pause")
        timed_out_at_pause(program, shell);
    else if (scenario == "timed_out_at_pause_on_one_processor")
        timed_out_at_pause(program, shell, Processors::one);
    else if (scenario == "killed_in_script")
        killed_in_script(program, shell);
    else if (scenario == "program_killed_in_job_script")
        program_killed_in_job_script(shell);
    else if (scenario == "killed_under_script")
        killed_at_pause(program, shell, Processors::one, Start::by_script);
    else if (scenario == "split_key")
        split_key(program, shell, {"\x1b", "[", "A"});
    else if (scenario == "split_character")
        split_key(program, shell, {"\xc3", "\xa9"});
    else if (const std::optional<AmidKey> amid = amid_key_of(scenario))
        suspend_amid_key(program, shell, *amid);
    else if (scenario == "suspend_once")
        suspend_once(program, shell);
    else if (scenario == "suspend_under_xargs")
        suspend_once(program, shell, Start::by_xargs);
    else if (scenario == "suspend_under_make")
        suspend_once(program, shell, Start::by_make);
    else if (scenario == "suspend_under_timeout")
        suspend_once(program, shell, Start::by_timeout);
    else if (scenario == "suspend_under_script")
        suspend_once(program, shell, Start::by_script);
    else if (scenario == "suspend_after_fg")
        suspend_once(program, shell, Start::in_background);
    else if (scenario == "key_at_once")
        key_at_once(program);
    else if (scenario == "background_then_fg")
        background_then_fg(shell);
    else if (scenario == "pause_sent_tstp")
        pause_sent_tstp(program, shell);
    else if (!run_every_shell_row(program, scenario, shell))
        fail("no such scenario: " + std::string(scenario));
}

// A home and runtime folder of the test's own for the shells and all they
// start, in the folder the test runs in (the build tree's, under ctest), gone
// once the test ends: fish keeps its variables and history in the home and a
// notifier in the runtime folder (else in TMPDIR or /tmp), which would outlive
// the test in the user's.
class OwnHome {
public:
    OwnHome()
    {
        std::string name = "terminal-home.XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            fail("cannot make a home folder for the shell in " + std::filesystem::current_path().string());
        std::error_code error;
        path_ = std::filesystem::absolute(name, error);
        const std::filesystem::path runtime = path_ / "runtime";
        if (!error)
            std::filesystem::create_directory(runtime, error);
        // A runtime folder is its user's alone; fish ignores one that is not.
        if (!error)
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, error);
        if (error)
            fail("cannot make a runtime folder for the shell in " + name + ": " + error.message());
        setenv("HOME", path_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ / ".local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (path_ / ".local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    ~OwnHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // A copy of the program file that PATH finds for `command`, kept here under
    // a name that tells nothing of what it is; gives its path.
    [[nodiscard]] std::string copy_of_program(const std::string& command) const
    {
        const std::unique_ptr<FILE, int (*)(FILE*)> found(
            popen(("command -v " + shell_quoted(command) + " 2>/dev/null").c_str(), "r"), pclose);
        std::array<char, 4096> line{};
        if (!found || std::fgets(line.data(), line.size(), found.get()) == nullptr)
            skip("no " + command + " to copy");
        std::string original = line.data();
        original.erase(original.find_last_not_of('\n') + 1);
        const std::filesystem::path copy = path_ / "bin" / "interactive";
        std::error_code error;
        std::filesystem::create_directory(path_ / "bin", error);
        if (!error)
            std::filesystem::copy_file(original, copy, error);
        if (error)
            fail("cannot copy " + original + ": " + error.message());
        return copy.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc != 3 && argc != 4)
            fail("usage: terminal_test <program> <scenario> [<shell>]");
        // Made before the scenario's terminal, so that it goes after every
        // process the scenario started has ended.
        const OwnHome home;
        std::string shell = argc == 4 ? argv[3] : "bash";
        constexpr std::string_view renamed = "renamed-";
        if (shell.compare(0, renamed.size(), renamed) == 0) {
            shell.erase(0, renamed.size());
            shell_file = home.copy_of_program(shell);
        }
        run_scenario(argv[1], argv[2], shell);
    } catch (const Skip& skipped) {
        std::cout << "terminal_test: skipped: " << skipped.what() << '\n';
        return skip_status;
    } catch (const Failure& failure) {
        std::cerr << "terminal_test: " << failure.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
