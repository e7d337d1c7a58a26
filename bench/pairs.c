/* pairs: times two programs against each other on a noisy machine. It runs
   them in turn, A B A B ..., each with the same input, and takes the ratio of
   each pair, so that a slow moment of the machine weighs on both sides alike;
   the median of those ratios is the figure.

     pairs <pairs> <input file> null|pipe <program A> <program B>

   null sends the output to /dev/null; pipe sends it through a pipe to cat, as
   `| cat >/dev/null` does. Prints the median ratio A/B, the middle half and the
   whole range of the ratios, and the median time of each. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const long max_pairs = 10000;

static void fail(const char* why)
{
    fprintf(stderr, "pairs: %s\n", why);
    exit(EXIT_FAILURE);
}

static double now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (double)time.tv_sec + ((double)time.tv_nsec / 1e9);
}

static pid_t start(const char* program, int input, int output)
{
    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork");
    if (child == 0) {
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        execlp(program, program, (char*)NULL);
        _exit(127);
    }
    return child;
}

static void wait_for(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a run failed");
}

/* Seconds for one run of the program, from its start until its output is read. */
static double time_run(const char* program, const char* input_file, int through_pipe)
{
    const int input = open(input_file, O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || null < 0)
        fail("cannot open the input or /dev/null");
    const double started = now();
    if (through_pipe) {
        int ends[2];
        /* Closed on exec, so that cat sees the end once the program has ended. */
        if (pipe(ends) != 0 || fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0
            || fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0)
            fail("cannot make a pipe");
        const pid_t reader = start("cat", ends[0], null);
        close(ends[0]);
        const pid_t writer = start(program, input, ends[1]);
        close(ends[1]);
        wait_for(writer);
        wait_for(reader);
    } else {
        wait_for(start(program, input, null));
    }
    const double took = now() - started;
    close(input);
    close(null);
    return took;
}

static int by_value(const void* one, const void* other)
{
    const double a = *(const double*)one;
    const double b = *(const double*)other;
    return (a > b) - (a < b);
}

/* The value at fraction `at` of the sorted values, 0 the least and 1 the most. */
static double at_fraction(double* values, int count, double at)
{
    qsort(values, (size_t)count, sizeof values[0], by_value);
    return values[(int)((at * (count - 1)) + 0.5)];
}

int main(int argc, char** argv)
{
    if (argc != 6)
        fail("usage: pairs <pairs> <input file> null|pipe <program A> <program B>");
    const long asked = strtol(argv[1], NULL, 10);
    const int count = asked >= 1 && asked <= max_pairs ? (int)asked : 0;
    const char* input_file = argv[2];
    const int through_pipe = strcmp(argv[3], "pipe") == 0;
    if (count < 1 || (!through_pipe && strcmp(argv[3], "null") != 0))
        fail("usage: pairs <pairs> <input file> null|pipe <program A> <program B>");

    double* ratios = calloc((size_t)count, sizeof(double));
    double* times_a = calloc((size_t)count, sizeof(double));
    double* times_b = calloc((size_t)count, sizeof(double));
    if (ratios == NULL || times_a == NULL || times_b == NULL)
        fail("out of memory");
    for (int pair = 0; pair < count; ++pair) {
        times_a[pair] = time_run(argv[4], input_file, through_pipe);
        times_b[pair] = time_run(argv[5], input_file, through_pipe);
        ratios[pair] = times_a[pair] / times_b[pair];
    }

    printf(
        "%.3fx (median of %d pairs; middle half %.3f-%.3fx, all %.3f-%.3fx; medians %.1f ms and %.1f ms)\n",
        at_fraction(ratios, count, 0.5), count, at_fraction(ratios, count, 0.25),
        at_fraction(ratios, count, 0.75), at_fraction(ratios, count, 0), at_fraction(ratios, count, 1),
        at_fraction(times_a, count, 0.5) * 1e3, at_fraction(times_b, count, 0.5) * 1e3);
    free(ratios);
    free(times_a);
    free(times_b);
    return EXIT_SUCCESS;
}
