// Prints which C library's rand() this program gets, then the first values of
// that generator, unseeded, one to a line: the values cointoss must toss by.
// Built with the programs' own toolchain and run the way they are run (natively,
// or under the Windows test runner), so it meets the same generator they do.
//
//   first_rand_values <count>
//
// The first line is "glibc" or "windows" where the generator is that C library's
// own, so the values can be checked against its known sequence, and "other"
// elsewhere (another C library, or a generator put in ahead of it).

#include <cstdlib>
#include <iostream>
#include <string>

#if defined(__GLIBC__)
#include <dlfcn.h>
#endif

namespace {

// The name of the library the generator comes from, where it is one we know.
std::string generator_library()
{
#if defined(__GLIBC__)
    // rand() is glibc's own when it comes from the same object as the rest of the C library.
    Dl_info rand_origin{};
    Dl_info library_origin{};
    if (dladdr(reinterpret_cast<void*>(&std::rand), &rand_origin) != 0
        && dladdr(reinterpret_cast<void*>(&std::abort), &library_origin) != 0
        && std::string(rand_origin.dli_fname) == library_origin.dli_fname)
        return "glibc";
    return "other";
#elif defined(_WIN32)
    return "windows";
#else
    return "other";
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: first_rand_values <count>\n";
        return EXIT_FAILURE;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    std::cout << generator_library() << '\n';
    for (long drawn = 0; drawn < count; ++drawn)
        std::cout << std::rand() << '\n';
    return EXIT_SUCCESS;
}
