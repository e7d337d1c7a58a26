/* Looks at other processes, as each system allows: the pause's way of noticing
   that the program that ran it has ended. */
#ifndef PROCESS_WATCH_H
#define PROCESS_WATCH_H

#include <sys/types.h>

/* A descriptor that select() finds readable once process `pid` has ended, or -1
   where this system gives none. */
int watch_process_end(pid_t pid);

/* The parent of process `pid`, or -1 where this system cannot tell or `pid` is gone. */
pid_t parent_of(pid_t pid);

/* Whether process `pid` runs the program file `path`: 1 or 0, or -1 where this
   system cannot tell or `pid` is gone. */
int runs_file(pid_t pid, const char* path);

#endif
