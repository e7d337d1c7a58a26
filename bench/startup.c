/* startup: a short coin toss run as a plain C program writes it, with printf and
   the same closing pause. A short run of cointoss is timed against it: the cost
   a user of a console tool feels first. */

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    printf("Enter number of coin toss simulations to run: ");
    fflush(stdout);
    char entry[32] = "";
    const long count = fgets(entry, sizeof entry, stdin) != NULL ? strtol(entry, NULL, 10) : 0;
    for (long index = 0; index < count; ++index) {
        printf("%ld: The result is: %s\n", index + 1, rand() % 2 == 0 ? "Heads" : "Tails");
        fflush(stdout);
    }
    system("pause");
    return EXIT_SUCCESS;
}
