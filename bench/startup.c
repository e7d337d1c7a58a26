/* startup: a short coin toss run as a plain C program writes it, with printf and
   the same closing pause. A short run of cointoss is timed against it: the cost
   a user of a console tool feels first. */

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    printf("Enter number of coin toss simulations to run: ");
    fflush(stdout);
    int count = 0;
    if (scanf("%d", &count) != 1)
        count = 0;
    for (int index = 0; index < count; ++index) {
        printf("%d: The result is: %s\n", index + 1, rand() % 2 == 0 ? "Heads" : "Tails");
        fflush(stdout);
    }
    system("pause");
    return EXIT_SUCCESS;
}
