/* Linked into the programs on POSIX hosts: before main runs, it puts the folder
   of the package's own pause first on PATH, found from where the program itself
   is, symlinks resolved. The command "pause" that the closing pause hands the
   command interpreter then runs that one, wherever the package was unpacked or
   installed and whatever else PATH holds. Where the program cannot tell where it
   is, or has no pause at the place the package keeps it (a program copied away
   alone), PATH stays as it is and the command interpreter finds what it finds. */

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <stdint.h>
#endif

/* The pause's folder, relative to the programs' own, as the packages lay them out
   ("../libexec/cointoss-ticketcost"). */
#ifndef PAUSE_FOLDER_FROM_PROGRAMS
#error "PAUSE_FOLDER_FROM_PROGRAMS must name the pause's folder, relative to the programs'"
#endif

/* Only Linux and macOS tell a program where its own file is; elsewhere PATH
   stays as it is. */
#if defined(__linux__) || defined(__APPLE__)

/* Puts the program's own file, its symlinks resolved, in file; false where the
   name is too long for it. */
static int find_own_file(char file[PATH_MAX])
{
#if defined(__linux__)
    const ssize_t length = readlink("/proc/self/exe", file, PATH_MAX);
    /* Cut short, the name would be another file's. */
    if (length <= 0 || length >= PATH_MAX)
        return 0;
    file[length] = '\0';
    return 1;
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(NULL, &size);
    char* path = malloc(size);
    if (path == NULL)
        return 0;
    const int found = _NSGetExecutablePath(path, &size) == 0 && realpath(path, file) != NULL;
    free(path);
    return found;
#endif
}

/* Turns the program's file into the pause's folder: each leading "../" of the
   relative folder takes a name off its end, so that it holds no "..", and the
   rest is put on. False where the result would not fit. */
static int to_pause_folder(char folder[PATH_MAX])
{
    /* The first "../" takes the program's own name off, leaving its folder. */
    const char* relative = "../" PAUSE_FOLDER_FROM_PROGRAMS;
    while (strncmp(relative, "../", 3) == 0) {
        char* slash = strrchr(folder, '/');
        if (slash == NULL)
            return 0;
        *slash = '\0';
        relative += 3;
    }
    const size_t length = strlen(folder);
    const size_t rest = strlen(relative);
    if (length + 1 + rest >= PATH_MAX)
        return 0;
    folder[length] = '/';
    memcpy(folder + length + 1, relative, rest + 1);
    return 1;
}

/* PATH with folder first, in memory of its own; NULL where there is none to be
   had. Without PATH, the command interpreter would search the system's default
   one, which then follows. */
static char* path_with(const char* folder)
{
    const char* rest = getenv("PATH");
    char* default_path = NULL;
    if (rest == NULL) {
        const size_t size = confstr(_CS_PATH, NULL, 0);
        default_path = size > 0 ? malloc(size) : NULL;
        if (default_path == NULL)
            return NULL;
        confstr(_CS_PATH, default_path, size);
        rest = default_path;
    }
    const size_t size = strlen(folder) + 1 + strlen(rest) + 1;
    char* path = malloc(size);
    if (path != NULL)
        snprintf(path, size, "%s:%s", folder, rest);
    free(default_path);
    return path;
}

__attribute__((constructor)) static void put_own_pause_first(void)
{
    char folder[PATH_MAX];
    if (!find_own_file(folder) || !to_pause_folder(folder))
        return;
    char pause[PATH_MAX];
    const int length = snprintf(pause, sizeof pause, "%s/pause", folder);
    if (length < 0 || (size_t)length >= sizeof pause)
        return;
    /* A folder whose name holds a colon cannot stand in PATH. */
    if (strchr(folder, ':') != NULL || access(pause, X_OK) != 0)
        return;
    char* path = path_with(folder);
    if (path != NULL)
        setenv("PATH", path, 1);
    free(path);
}

#endif
