/* floor: the least a coin toss dialogue can cost. It writes the same bytes as
   cointoss, with one write(2) per line and nothing else: no streams, no locale,
   no copies. cointoss is timed against it. */

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void write_all(const char* bytes, size_t length)
{
    if (write(STDOUT_FILENO, bytes, length) != (ssize_t)length)
        exit(EXIT_FAILURE);
}

int main(void)
{
    static const char prompt[] = "Enter number of coin toss simulations to run: ";
    write_all(prompt, sizeof prompt - 1);

    char entry[32] = "";
    const long count = fgets(entry, sizeof entry, stdin) != NULL ? strtol(entry, NULL, 10) : 0;

    char line[64];
    for (long index = 0; index < count; ++index) {
        const char* side = rand() % 2 == 0 ? "Heads" : "Tails";
        const int length = snprintf(line, sizeof line, "%ld: The result is: %s\n", index + 1, side);
        write_all(line, (size_t)length);
    }

    return system("pause") == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
