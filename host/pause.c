/* pause: wait for one key press, as the Windows command interpreter's "pause" does.
   POSIX shells have no such command; the console programs hand "pause" to the
   host's command interpreter, so this one stands in for it on POSIX hosts. */

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static const char prompt[] = "Press any key to continue . . . ";

static const int fatal_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

static struct termios saved_modes;
static volatile sig_atomic_t modes_changed;

/* A key, an error or end of input all end the wait alike. */
static void take_one_byte(void)
{
    char byte;
    ssize_t taken = read(STDIN_FILENO, &byte, sizeof byte);
    (void)taken;
}

static void restore_modes(void)
{
    if (modes_changed)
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

static void catch_fatal_signals(void)
{
    struct sigaction action = {0};
    action.sa_handler = restore_and_die;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
        sigaction(fatal_signals[i], &action, NULL);
}

/* One key, taken as soon as it is typed: no line mode, no echo. */
static void wait_for_key_at_terminal(void)
{
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0)
        return;
    struct termios key_modes = saved_modes;
    key_modes.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;

    catch_fatal_signals();
    /* Set before the change, so a signal in between still restores. */
    modes_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &key_modes) == 0)
        take_one_byte();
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
