/* pause: wait for one key press, as the Windows command interpreter's "pause" does.
   POSIX shells have no such command; the console programs hand "pause" to the
   host's command interpreter, so this one stands in for it on POSIX hosts. */

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "process_watch.h"

static const char prompt[] = "Press any key to continue . . . ";

static const int fatal_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

/* The command interpreter that system() starts to run us. */
static const char command_interpreter[] = "/bin/sh";

/* Shells that take the terminal's modes as they find them at the prompt that
   follows a stopped job: yash gives them to every later command, ksh93 leaves
   that line without its line editor while echo is off. Their program files'
   names. */
static const char* const shells_taking_prompt_modes[] = {"yash", "ksh93", "ksh"};
/* How many generations up the shell that runs our job may be looked for. */
enum { most_generations = 32 };

/* Between two looks at whether the terminal, and the program that ran us, are still there. */
static const suseconds_t tick_us = 100000;
/* How long the rest of a key that has begun may take to follow its first bytes:
   an arrow, a UTF-8 character, even over a slow link. A key that is whole ends
   the pause at once. */
static const suseconds_t key_gap_us = 40000;
/* The longest a read may wait. The terminal can look readable and then have
   nothing to read: a Ctrl-Z takes back what was typed, and a shell may have the
   terminal by then. */
static const suseconds_t read_limit_us = 20000;

enum { escape = 0x1b };

static struct termios saved_modes;
/* The modes we wait in: the shell's, but for line mode and echo. A shell that
   takes over the modes a job leaves (zsh) may take these, and mends both itself. */
static struct termios key_modes;
/* The key modes with the suspend key off, where we wait in a job that another
   leads under a shell that would take our modes at its prompt: a Ctrl-Z then
   comes to us as a key. */
static struct termios suspend_off_modes;
/* Those with the interrupt and quit keys off too, which we hold while the
   terminal passes to our own process group: a Ctrl-C typed meanwhile would
   signal a group we are leaving, and be lost to us; it comes as a key. */
static struct termios handover_modes;
static volatile sig_atomic_t modes_changed;
/* The signal that asks us to stop, once one has come: a SIGTSTP sent to our
   job, or the SIGTTIN of a read begun just as the shell took the terminal back. */
static volatile sig_atomic_t suspend_asked;
static volatile sig_atomic_t resumed;
/* Whether we hold the terminal as its foreground job, and so must give it up
   once the shell takes it back. */
static volatile sig_atomic_t owns_foreground;
/* While we wait, the terminal's foreground is a process group of our own, so
   that its Ctrl-Z (and Ctrl-C) reach us alone: we give the shell its modes back
   before our job stops. The job's own group is the one we rejoin to stop with it. */
static volatile sig_atomic_t in_own_group;
static volatile pid_t job_group;

/* The program that ran us is our parent, or the parent of the command
   interpreter that its system() started; either ending means it has ended. */
static pid_t parent;
static pid_t grandparent;
static int end_watches[2] = {-1, -1};

static int same_modes(const struct termios* one, const struct termios* other)
{
    if (one->c_iflag != other->c_iflag || one->c_oflag != other->c_oflag || one->c_cflag != other->c_cflag
        || one->c_lflag != other->c_lflag)
        return 0;
    for (int i = 0; i < NCCS; ++i)
        if (one->c_cc[i] != other->c_cc[i])
            return 0;
    return 1;
}

static int ours_modes(const struct termios* modes)
{
    return same_modes(modes, &key_modes) || same_modes(modes, &suspend_off_modes)
           || same_modes(modes, &handover_modes);
}

/* False once the shell has taken the terminal back (the program that ran us is
   gone, or we were put in the background) or the terminal has hung up. */
static int terminal_is_ours(void)
{
    return !owns_foreground || tcgetpgrp(STDIN_FILENO) == getpgrp();
}

/* Whether the program that ran us has ended, asked of the system now. Not for
   a signal handler: parent_of formats and parses text. */
static int program_is_gone(void)
{
    return getppid() != parent || (grandparent > 1 && parent_of(parent) != grandparent);
}

/* Looked at each tick. The grandparent's end is asked of the system only where
   no watch of it reports it. */
static int program_has_ended(void)
{
    return end_watches[1] < 0 ? program_is_gone() : getppid() != parent;
}

/* Ignores SIGTTOU until `before` is put back, so that changing the terminal from
   the background does not stop us. Calls only sigemptyset and sigaction, so a
   signal handler may call it. */
static void ignore_terminal_output_stops(struct sigaction* before)
{
    struct sigaction ignore = {0};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, before);
}

/* Gives the terminal back the modes it had, but never over modes that someone
   has set since (a shell with line editing sets its own at its prompt). Also
   once the shell has the terminal again. At once, not after the output has
   drained (a shell may set its own meanwhile, and they must not come after
   ours), and with the input kept: what was typed after the key is the next
   reader's, as a shell's own read of one key leaves it. Calls only tcgetattr,
   tcsetattr and what ignore_terminal_output_stops calls, so a signal handler
   may call it. */
static void restore_modes(void)
{
    if (!modes_changed)
        return;
    struct sigaction before;
    ignore_terminal_output_stops(&before);
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) == 0 && ours_modes(&now))
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    modes_changed = 0;
    sigaction(SIGTTOU, &before, NULL);
}

/* The key that suspends a job at this terminal, or -1 if none does. */
static int suspend_key(const struct termios* modes)
{
    if (!(modes->c_lflag & ISIG) || modes->c_cc[VSUSP] == _POSIX_VDISABLE)
        return -1;
    return modes->c_cc[VSUSP];
}

/* Whether we lead our process group, so that the terminal's Ctrl-Z signals us alone. */
static int lead_own_group(void)
{
    return getpgrp() == getpid();
}

/* Whether the program that ran us leads the process group `group`. Our
   grandparent is that program only where our parent is the command interpreter
   that its system() started. One that runs its one command in its own place
   (bash, as /bin/sh) leaves the program our parent, and the grandparent
   whatever started the program: a script, say, that reads on once it has gone.
   Where this system cannot tell what our parent runs, either may lead. */
static int program_leads(pid_t group)
{
    return group == parent || (group == grandparent && runs_file(parent, command_interpreter) != 0);
}

/* Whether the shell that runs our job, the nearest of our forebears outside our
   job's process group, is one that takes the modes it finds at its prompt once
   the job has stopped. False where this system cannot tell. */
static int job_shell_takes_prompt_modes(void)
{
    const pid_t group = getpgrp();
    pid_t forebear = getppid();
    for (int generation = 0; generation < most_generations && forebear > 1; ++generation) {
        const pid_t forebear_group = group_of(forebear);
        if (forebear_group < 0)
            return 0;
        if (forebear_group != group) {
            char name[64];
            if (file_name_of(forebear, name, sizeof name) != 0)
                return 0;
            for (size_t i = 0; i < sizeof shells_taking_prompt_modes / sizeof shells_taking_prompt_modes[0];
                 ++i)
                if (strcmp(name, shells_taking_prompt_modes[i]) == 0)
                    return 1;
            return 0;
        }
        forebear = parent_of(forebear);
    }
    return 0;
}

/* Whether we wait with the suspend key off, so that a Ctrl-Z comes to us as a
   key, and we stop our job only once the modes are back: where we share the
   group of a job that something else leads (xargs, make, timeout, a script),
   which a Ctrl-Z would otherwise stop at once, and its shell would take our
   modes at its prompt. Elsewhere the suspend key stays on: a shell that takes
   over the modes a job leaves (zsh, fish) keeps it when the program is killed
   at the pause, and the others set or mend a stopped job's modes themselves. */
static int suspend_key_waits_off(void)
{
    const pid_t group = getpgrp();
    return !in_own_group && !lead_own_group() && tcgetpgrp(STDIN_FILENO) == group && group != getsid(0)
           && !program_leads(group) && job_shell_takes_prompt_modes();
}

/* Makes the terminal's foreground a process group of our own, if our job has
   it now and the program that ran us leads that job: a shell with job control
   started the program, and takes the terminal back itself once the program has
   gone. (A script without it reads on at the terminal as it is, and must find
   it its own.) We leave the foreground group before we hand it the terminal. */
static void take_own_group(void)
{
    const pid_t group = getpgrp();
    if (lead_own_group() || tcgetpgrp(STDIN_FILENO) != group || !program_leads(group))
        return;
    job_group = group;
    if (setpgid(0, 0) != 0)
        return;
    struct sigaction before;
    ignore_terminal_output_stops(&before);
    if (tcsetpgrp(STDIN_FILENO, getpgrp()) == 0)
        in_own_group = 1;
    else
        setpgid(0, job_group);
    sigaction(SIGTTOU, &before, NULL);
}

/* A SIGTTOU that the hand-back below asks for itself is only a sign that it was
   refused. */
static void refused_terminal(int signal_number)
{
    (void)signal_number;
}

/* Gives the terminal back to our job's group, if our own group still holds it,
   and rejoins that group, so that the job stops and resumes with us. Once the
   program has gone its shell takes the terminal back itself, and may have done
   so already: the hand-back is then refused, as the system refuses a change of
   the terminal's foreground asked from a background group that neither
   ignores nor holds SIGTTOU. So whether we still hold the terminal is asked
   and acted on at once, in one call. Calls only sigemptyset, sigaction,
   tcsetpgrp and setpgid, so a signal handler may call it. */
static void rejoin_job(void)
{
    if (!in_own_group)
        return;
    struct sigaction refuse = {0};
    refuse.sa_handler = refused_terminal;
    sigemptyset(&refuse.sa_mask);
    struct sigaction before;
    sigaction(SIGTTOU, &refuse, &before);
    tcsetpgrp(STDIN_FILENO, job_group);
    sigaction(SIGTTOU, &before, NULL);
    setpgid(0, job_group);
    in_own_group = 0;
}

/* Sets `modes`, waiting (stopped) while we are in the background: started
   there, we are given the terminal later, and the resumption interrupts the
   wait, which is then tried anew. */
static int set_modes(const struct termios* modes)
{
    while (tcsetattr(STDIN_FILENO, TCSANOW, modes) != 0)
        if (errno != EINTR)
            return 0;
    return 1;
}

/* Reads the modes to give back, and from them ours. Never our own: a shell that
   took them for its own while we were stopped puts them back at fg. */
static int read_modes(void)
{
    struct termios now;
    if (tcgetattr(STDIN_FILENO, &now) != 0)
        return 0;
    if (!ours_modes(&now))
        saved_modes = now;
    key_modes = saved_modes;
    key_modes.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;
    suspend_off_modes = key_modes;
    suspend_off_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    handover_modes = suspend_off_modes;
    handover_modes.c_cc[VINTR] = _POSIX_VDISABLE;
    handover_modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    return 1;
}

/* One key, taken as soon as it is typed: no line mode, no echo. The terminal
   passes to our own group with the suspend, interrupt and quit keys off, so
   that a Ctrl-Z, Ctrl-C or Ctrl-\ typed meanwhile comes as a key; then those
   keys are the shell's again, and the suspend key's signal ours alone, or,
   where the program does not lead its job (xargs, make, timeout, a script),
   the whole job's, which we follow once the modes are back. So a shell that
   takes over the modes a job leaves (zsh) finds its suspend key in them,
   however the job ended. Only under a shell that would take our modes at its
   prompt once that job stopped (yash, ksh93) does the suspend key stay off
   there. The modes to give back are read anew each time. Started in the
   background, we stop at the first change until fg gives us the terminal: the
   modes read before are then the shell's line editor's, at the prompt it had
   when we started, and those the shell gives its commands are read again. */
static int take_key_modes(void)
{
    for (;;) {
        if (!read_modes())
            return 0;
        /* Set before the change, so a signal in between still restores. */
        modes_changed = 1;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &handover_modes) == 0)
            break;
        if (errno != EINTR)
            return 0;
    }
    take_own_group();
    return set_modes(suspend_key_waits_off() ? &suspend_off_modes : &key_modes);
}

/* Give the terminal back as it was, then die of the signal as if unhandled, so
   whoever started us sees why we ended. Ctrl-C or Ctrl-\ at the console ends
   the pause's line, as a key press does. A signal handler: besides what
   restore_modes and rejoin_job call, it calls only write, signal and raise,
   all safe in a signal handler. */
static void restore_and_die(int signal_number)
{
    if (signal_number == SIGINT || signal_number == SIGQUIT) {
        ssize_t written = write(STDOUT_FILENO, "\n", 1);
        (void)written;
    }
    restore_modes();
    rejoin_job();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

/* Signal handlers that only note what came, for the wait to act on. */
static void ask_to_suspend(int signal_number)
{
    suspend_asked = signal_number;
}

/* A stop asked of us before we were stopped was for the stop just ended, as
   the system drops the stop signals still pending at SIGCONT. Kept, one asked
   while we were stopping the job (a second Ctrl-Z) stopped it again at once at
   the next fg. */
static void note_resumed(int signal_number)
{
    (void)signal_number;
    suspend_asked = 0;
    resumed = 1;
}

/* The read limit has passed: the read that waited is cut short, and that is all. */
static void end_read(int signal_number)
{
    (void)signal_number;
}

static void catch_signal(int signal_number, void (*handler)(int))
{
    struct sigaction action = {0};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, NULL);
}

/* Stops us with `stop_signal`, the shell's modes given back first; ours return
   once we are resumed, as with any full-screen program. A stop asked of us
   stops all of our job, as the terminal's Ctrl-Z would: we are the shell's
   grandchild, so stopped alone we would leave the terminal with nobody at it.
   The SIGTTIN of a read the shell refused comes once it has the terminal back,
   with the rest of the job stopped or gone, and stops us alone. */
static void suspend(int stop_signal)
{
    restore_modes();
    rejoin_job();
    /* Held until the job has been asked to stop too: sent to us in between, it
       would stop us alone, and leave the job waiting for us. */
    sigset_t stop_only;
    sigset_t before;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, stop_signal);
    sigprocmask(SIG_BLOCK, &stop_only, &before);
    catch_signal(stop_signal, SIG_DFL);
    if (stop_signal == SIGTSTP)
        kill(0, stop_signal);
    else
        raise(stop_signal);
    sigprocmask(SIG_SETMASK, &before, NULL);
    /* We get here once we are resumed, which the analyzer does not know. */
    /* cppcheck-suppress unreachableCode */
    catch_signal(stop_signal, ask_to_suspend);
    resumed = 1;
}

/* Waits up to `wait_us` for input, or for the program that ran us to end; gives
   1 for input, 0 for neither, -1 once the program has ended. */
static int wait_for_input(suseconds_t wait_us)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    int highest = STDIN_FILENO;
    for (size_t i = 0; i < sizeof end_watches / sizeof end_watches[0]; ++i)
        if (end_watches[i] >= 0) {
            FD_SET(end_watches[i], &ready);
            if (end_watches[i] > highest)
                highest = end_watches[i];
        }
    /* select, not poll: macOS cannot poll a terminal. */
    struct timeval wait = {0, wait_us};
    const int count = select(highest + 1, &ready, NULL, NULL, &wait);
    if (count < 0) {
        if (errno == EINTR)
            return 0;
        /* A watch this system cannot select on is dropped; the ticks remain. */
        if (highest != STDIN_FILENO) {
            end_watches[0] = end_watches[1] = -1;
            return 0;
        }
        /* The input itself has failed: that ends the wait as a key would. */
        return 1;
    }
    for (size_t i = 0; i < sizeof end_watches / sizeof end_watches[0]; ++i)
        if (end_watches[i] >= 0 && FD_ISSET(end_watches[i], &ready))
            return -1;
    return count > 0 && FD_ISSET(STDIN_FILENO, &ready);
}

/* The number of bytes of the UTF-8 character that `lead` begins; 1 for any byte
   that begins none. */
static size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    if (lead >= 0xe0)
        return lead <= 0xef ? 3 : 1;
    if (lead >= 0xc2)
        return 2;
    return 1;
}

/* Whether the bytes taken so far make a whole key. Only what begins a longer key
   is not: an escape alone (the Escape key itself, or the start of a sequence),
   a control sequence before its final byte, or the first bytes of a UTF-8
   character. */
static int key_is_whole(const unsigned char* key, size_t length)
{
    if (key[0] != escape)
        return length >= utf8_length(key[0]);
    if (length == 1)
        return 0;
    if (key[1] == '[') {
        for (size_t i = 2; i < length; ++i)
            if (key[i] >= 0x40 && key[i] <= 0x7e)
                return 1;
        return 0;
    }
    if (key[1] == 'O')
        return length >= 3;
    return 1;
}

/* Takes the next byte of input, waiting no longer than the read limit: one at a
   time, so that what follows the key stays for the next reader. Gives 1 for
   the byte taken, 0 for none, or -1 once the input has failed or hung up. */
static ssize_t take_input(unsigned char* byte)
{
    const struct itimerval limit = {{0, 0}, {0, read_limit_us}};
    const struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &limit, NULL);
    const ssize_t taken = read(STDIN_FILENO, byte, 1);
    const int read_error = errno;
    setitimer(ITIMER_REAL, &off, NULL);
    if (taken > 0)
        return taken;
    if (taken < 0 && read_error == EINTR)
        return 0;
    return -1;
}

/* Gives whether we may read now: neither asked to suspend nor robbed of the terminal. */
static int may_read(void)
{
    return !suspend_asked && terminal_is_ours();
}

/* Takes the rest of a key whose first bytes are in `key`, as long as it comes
   within the key gap and the terminal stays ours; gives the key's length. */
static size_t take_rest_of_key(unsigned char* key, size_t length, size_t room)
{
    while (!key_is_whole(key, length) && length < room && wait_for_input(key_gap_us) > 0 && may_read()) {
        const ssize_t taken = take_input(key + length);
        if (taken < 0)
            break;
        length += (size_t)taken;
    }
    return length;
}

/* Whether `key` holds the suspend key, typed where it came to us as a key:
   then we stop, and whatever came after it goes, as the terminal's own Ctrl-Z
   discards it. */
static int suspended_by_key(const unsigned char* key, size_t length)
{
    const int suspending = suspend_key(&saved_modes);
    if (suspending < 0 || !memchr(key, suspending, length))
        return 0;
    if (!(saved_modes.c_lflag & NOFLSH))
        tcflush(STDIN_FILENO, TCIFLUSH);
    suspend(SIGTSTP);
    return 1;
}

/* Waits in short ticks rather than in one blocking read, so that a terminal
   taken back by the shell, or a program that has ended, is noticed before a key
   meant for someone else is read. Gives whether a key ended the wait. */
static int wait_for_key(void)
{
    for (;;) {
        const int ours = terminal_is_ours();
        /* Looked at after the terminal: a Ctrl-Z that lets the shell take it
           back has been seen by then. */
        if (suspend_asked) {
            const int stop_signal = suspend_asked;
            suspend_asked = 0;
            suspend(stop_signal);
            continue;
        }
        if (!ours || program_has_ended())
            return 0;
        /* However we were stopped, the shell set its own modes meanwhile. */
        if (resumed) {
            resumed = 0;
            if (!take_key_modes())
                return 0;
        }
        const int input = wait_for_input(tick_us);
        if (input < 0)
            return 0;
        /* A Ctrl-Z or a change of hands since the wait began is seen before any read. */
        if (input == 0 || !may_read())
            continue;
        unsigned char key[64];
        const ssize_t taken = take_input(key);
        /* A failed input ends the wait as a key would. */
        if (taken < 0)
            return 1;
        if (taken > 0) {
            const size_t length = take_rest_of_key(key, (size_t)taken, sizeof key);
            if (suspended_by_key(key, length))
                continue;
            return 1;
        }
    }
}

/* Gives whether a key ended the wait, rather than the program or the terminal going. */
static int wait_at_terminal(void)
{
    parent = getppid();
    grandparent = parent_of(parent);
    end_watches[0] = watch_process_end(parent);
    if (grandparent > 1)
        end_watches[1] = watch_process_end(grandparent);

    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
        catch_signal(fatal_signals[i], restore_and_die);
    catch_signal(SIGTSTP, ask_to_suspend);
    catch_signal(SIGTTIN, ask_to_suspend);
    catch_signal(SIGCONT, note_resumed);
    catch_signal(SIGALRM, end_read);
    if (!take_key_modes()) {
        restore_modes();
        rejoin_job();
        return 1;
    }
    resumed = 0;
    owns_foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    const int key_typed = wait_for_key();
    restore_modes();
    rejoin_job();
    return key_typed;
}

int main(void)
{
    fputs(prompt, stdout);
    fflush(stdout);

    /* Off a terminal, one byte stands for the key; a closed input never blocks. */
    if (isatty(STDIN_FILENO)) {
        if (!wait_at_terminal())
            return EXIT_SUCCESS;
    } else {
        char byte;
        ssize_t taken = read(STDIN_FILENO, &byte, sizeof byte);
        (void)taken;
    }

    putchar('\n');
    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
