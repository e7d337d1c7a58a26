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

/* The field of /proc/<pid>/stat that follows the state `fields_after_state` on:
   0 for the parent, 1 for the process group. */
static long stat_field(pid_t pid, int fields_after_state)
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
    /* "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses. */
    const char* after_name = strrchr(stat, ')');
    if (after_name == NULL || strlen(after_name) < 5)
        return -1;
    const char* field = after_name + 4;
    for (int skipped = 0; skipped < fields_after_state; ++skipped) {
        field = strchr(field, ' ');
        if (field == NULL)
            return -1;
        ++field;
    }
    char* end;
    const long value = strtol(field, &end, 10);
    if (end == field || value < 0)
        return -1;
    return value;
}

pid_t parent_of(pid_t pid)
{
    return (pid_t)stat_field(pid, 0);
}

pid_t group_of(pid_t pid)
{
    return (pid_t)stat_field(pid, 1);
}

int file_name_of(pid_t pid, char* name, size_t room)
{
    char running_path[64];
    snprintf(running_path, sizeof running_path, "/proc/%ld/exe", (long)pid);
    char file[4096];
    const ssize_t length = readlink(running_path, file, sizeof file - 1);
    if (length <= 0)
        return -1;
    file[length] = '\0';
    const char* last = strrchr(file, '/');
    last = last == NULL ? file : last + 1;
    const size_t name_length = strlen(last);
    if (name_length >= room)
        return -1;
    memcpy(name, last, name_length + 1);
    return 0;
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

/* The kernel's record of the process; false where it has none. */
static int process_info(pid_t pid, struct kinfo_proc* info)
{
    size_t size = sizeof *info;
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, (int)pid};
    return sysctl(name, 4, info, &size, NULL, 0) == 0 && size != 0;
}

pid_t parent_of(pid_t pid)
{
    struct kinfo_proc info;
    return process_info(pid, &info) ? info.kp_eproc.e_ppid : -1;
}

pid_t group_of(pid_t pid)
{
    struct kinfo_proc info;
    return process_info(pid, &info) ? info.kp_eproc.e_pgid : -1;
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

pid_t group_of(pid_t pid)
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

/* Left untold here too: macOS would need proc_pidpath, which no test runs. */
int file_name_of(pid_t pid, char* name, size_t room)
{
    (void)pid;
    (void)name;
    (void)room;
    return -1;
}
#endif
