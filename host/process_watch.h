/* Looks at other processes, as each system allows: the pause's way of noticing
   that the program that ran it has ended, and of finding the shell that runs
   its job. */
#ifndef PROCESS_WATCH_H
#define PROCESS_WATCH_H

#include <sys/types.h>

/* A descriptor that select() finds readable once process `pid` has ended, or -1
   where this system gives none. */
int watch_process_end(pid_t pid);

/* The parent of process `pid`, or -1 where this system cannot tell or `pid` is gone. */
pid_t parent_of(pid_t pid);

/* The process group of process `pid`, or -1 where this system cannot tell or `pid` is gone. */
pid_t group_of(pid_t pid);

/* Puts in `name` the last part of the path of the program file that process
   `pid` runs; gives 0, or -1 where this system cannot tell, `pid` is gone or
   the name does not fit in `room` bytes. */
int file_name_of(pid_t pid, char* name, size_t room);

/* Whether process `pid` runs the program file `path`: 1 or 0, or -1 where this
   system cannot tell or `pid` is gone. */
int runs_file(pid_t pid, const char* path);

#endif
