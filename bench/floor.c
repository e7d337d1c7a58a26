/* floor: the least a coin toss run can cost. Every toss line must reach the
   output the moment it is complete, so a run costs at least one write(2) per
   line; this program makes exactly cointoss's bytes and does nothing else on
   the way: no stdio, no formatting library, no locale, no closing pause. The
   count is read by hand too; the benchmark gives it a plain decimal number. */

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char prompt[] = "Enter number of coin toss simulations to run: ";
static const char label[] = ": The result is: ";

static void write_all(const char* bytes, size_t length)
{
    if (write(STDOUT_FILENO, bytes, length) != (ssize_t)length)
        exit(EXIT_FAILURE);
}

static long read_count(void)
{
    char entry[32];
    const ssize_t got = read(STDIN_FILENO, entry, sizeof entry);
    long count = 0;
    for (ssize_t i = 0; i < got && entry[i] >= '0' && entry[i] <= '9'; ++i)
        count = count * 10 + (entry[i] - '0');
    return count;
}

int main(void)
{
    write_all(prompt, sizeof prompt - 1);
    const long count = read_count();

    char line[64];
    for (long index = 0; index < count; ++index) {
        const char* side = rand() % 2 == 0 ? "Heads" : "Tails";
        /* The toss number's digits, made from the right. */
        char digits[24];
        char* first = digits + sizeof digits;
        for (long number = index + 1; number > 0; number /= 10)
            *--first = (char)('0' + (number % 10));
        const size_t digit_count = (size_t)(digits + sizeof digits - first);

        char* end = line;
        memcpy(end, first, digit_count);
        end += digit_count;
        memcpy(end, label, sizeof label - 1);
        end += sizeof label - 1;
        memcpy(end, side, strlen(side));
        end += strlen(side);
        *end++ = '\n';
        write_all(line, (size_t)(end - line));
    }
    return EXIT_SUCCESS;
}
