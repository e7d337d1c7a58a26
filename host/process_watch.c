/* Per-system process lookups for the pause: Linux (a pidfd, /proc), macOS (a
   kqueue, sysctl); any other system gives none, and the pause does without. */

#include "process_watch.h"

#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>

int watch_process_end(pid_t pid)
{
#ifdef SYS_pidfd_open
    return (int)syscall(SYS_pidfd_open, pid, 0);
#else
    (void)pid;
    return -1;
#endif
}

pid_t parent_of(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", (long)pid);
    const int stat_file = open(path, O_RDONLY);
    if (stat_file < 0)
        return -1;
    char stat[512];
    const ssize_t length = read(stat_file, stat, sizeof stat - 1);
    close(stat_file);
    if (length <= 0)
        return -1;
    stat[length] = '\0';
    /* "pid (name) state ppid ...": the name may hold blanks and parentheses. */
    const char* after_name = strrchr(stat, ')');
    if (after_name == NULL || strlen(after_name) < 5)
        return -1;
    const char* parent_field = after_name + 4;
    char* end;
    const long parent = strtol(parent_field, &end, 10);
    if (end == parent_field || parent < 0)
        return -1;
    return (pid_t)parent;
}

int runs_file(pid_t pid, const char* path)
{
    char running_path[64];
    snprintf(running_path, sizeof running_path, "/proc/%ld/exe", (long)pid);
    struct stat running;
    struct stat file;
    if (stat(running_path, &running) != 0 || stat(path, &file) != 0)
        return -1;
    return running.st_dev == file.st_dev && running.st_ino == file.st_ino;
}

#elif defined(__APPLE__)

#include <sys/event.h>
#include <sys/sysctl.h>

int watch_process_end(pid_t pid)
{
    const int queue = kqueue();
    if (queue < 0)
        return -1;
    struct kevent change;
    EV_SET(&change, (uintptr_t)pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, NULL);
    if (kevent(queue, &change, 1, NULL, 0, NULL) != 0) {
        close(queue);
        return -1;
    }
    return queue;
}

pid_t parent_of(pid_t pid)
{
    struct kinfo_proc info;
    size_t size = sizeof info;
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, (int)pid};
    if (sysctl(name, 4, &info, &size, NULL, 0) != 0 || size == 0)
        return -1;
    return info.kp_eproc.e_ppid;
}

#else

int watch_process_end(pid_t pid)
{
    (void)pid;
    return -1;
}

pid_t parent_of(pid_t pid)
{
    (void)pid;
    return -1;
}

#endif

#if !defined(__linux__)
/* Elsewhere this cannot be told. On macOS /bin/sh starts the interpreter chosen
   for it, which runs as a file of its own: the file would not tell there anyway
   whether a process is the command interpreter that system() started. */
int runs_file(pid_t pid, const char* path)
{
    (void)pid;
    (void)path;
    return -1;
}
#endif
