// The yardstick for the door's cost per node: a plain loop that opens each file named on
// its command line, reads it to its end and closes it, as little as reading those files
// can cost.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char buffer[4096];
    long total = 0;
    for (int i = 1; i < argc; ++i) {
        int descriptor = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            std::perror(argv[i]);
            return 1;
        }
        for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
            total += got;
        close(descriptor);
    }
    std::printf("%ld bytes\n", total);
    return 0;
}
