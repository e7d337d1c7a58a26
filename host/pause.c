/* pause: wait for one key press, as the Windows command interpreter's "pause" does.
   POSIX shells have no such command; the console programs hand "pause" to the
   host's command interpreter, so this one stands in for it on POSIX hosts. */

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

static const char prompt[] = "Press any key to continue . . . ";

static const int fatal_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

/* Between two looks at whether the terminal is still ours. */
static const suseconds_t tick_us = 100000;

static struct termios saved_modes;
static struct termios key_modes;
static volatile sig_atomic_t modes_changed;
static volatile sig_atomic_t suspend_asked;
static volatile sig_atomic_t resumed;
/* Whether we hold the terminal as its foreground job, and so must give it up
   untouched once the shell takes it back. */
static volatile sig_atomic_t owns_foreground;

/* A key, an error or end of input all end the wait alike. */
static void take_one_byte(void)
{
    char byte;
    ssize_t taken = read(STDIN_FILENO, &byte, sizeof byte);
    (void)taken;
}

/* False once the shell has taken the terminal back (the program that ran us is
   gone, or we were put in the background) or the terminal has hung up: its
   modes and its input then belong to someone else. */
static int terminal_is_ours(void)
{
    return !owns_foreground || tcgetpgrp(STDIN_FILENO) == getpgrp();
}

static void restore_modes(void)
{
    if (modes_changed && terminal_is_ours())
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
}

/* Give the terminal back as it was, then die of the signal as if unhandled,
   so whoever started us sees why we ended. */
static void restore_and_die(int signal_number)
{
    restore_modes();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void ask_to_suspend(int signal_number)
{
    (void)signal_number;
    suspend_asked = 1;
}

static void note_resumed(int signal_number)
{
    (void)signal_number;
    resumed = 1;
}

static void catch_signal(int signal_number, void (*handler)(int))
{
    struct sigaction action = {0};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, NULL);
}

/* Ctrl-Z: the shell's modes go back before we stop; ours return once we are
   resumed, as with any full-screen program. The shell may take the terminal
   while we restore (it watches the program that ran us, which stopped at once);
   the restore then stops us by SIGTTOU, and that stop is the suspension. */
static void suspend(void)
{
    suspend_asked = 0;
    resumed = 0;
    restore_modes();
    if (resumed)
        return;
    catch_signal(SIGTSTP, SIG_DFL);
    kill(getpid(), SIGTSTP);
    catch_signal(SIGTSTP, ask_to_suspend);
}

/* Waits in short ticks rather than in one blocking read, so that a terminal
   taken back by the shell is noticed before a key meant for the shell is read. */
static void take_one_key(void)
{
    int key_typed = 0;
    for (;;) {
        const int ours = terminal_is_ours();
        /* Looked at after the terminal: a Ctrl-Z that lets the shell take it
           back has been seen by then. */
        if (suspend_asked) {
            suspend();
            continue;
        }
        if (!ours)
            exit(EXIT_SUCCESS);
        /* However we were stopped, the shell set its own modes meanwhile. */
        if (resumed) {
            resumed = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &key_modes);
        }
        if (key_typed)
            break;

        /* select, not poll: macOS cannot poll a terminal. */
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        struct timeval tick = {0, tick_us};
        const int ready = select(STDIN_FILENO + 1, &input, NULL, NULL, &tick);
        if (ready < 0 && errno != EINTR)
            break;
        key_typed = ready > 0;
    }
    take_one_byte();
}

/* One key, taken as soon as it is typed: no line mode, no echo. */
static void wait_for_key_at_terminal(void)
{
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0)
        return;
    key_modes = saved_modes;
    key_modes.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;

    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
        catch_signal(fatal_signals[i], restore_and_die);
    catch_signal(SIGTSTP, ask_to_suspend);
    catch_signal(SIGCONT, note_resumed);
    /* Set before the change, so a signal in between still restores. */
    modes_changed = 1;
    /* Started in the background, this waits (stopped) until we are given the terminal. */
    if (tcsetattr(STDIN_FILENO, TCSANOW, &key_modes) != 0)
        return;
    owns_foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    take_one_key();
    /* A key that sends several bytes (an arrow) must not spill into the shell. */
    restore_modes();
}

int main(void)
{
    fputs(prompt, stdout);
    fflush(stdout);

    /* Off a terminal, one byte stands for the key; a closed input never blocks. */
    if (isatty(STDIN_FILENO))
        wait_for_key_at_terminal();
    else
        take_one_byte();

    putchar('\n');
    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
