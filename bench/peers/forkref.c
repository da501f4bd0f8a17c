/* The reference of the connection workload: fork + _exit + waitpid of a
 * process with as much private memory touched as the supervisor has
 * (argv[2] kB), argv[1] times; prints the mean in seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int n = atoi(argv[1]);
    size_t kb = (size_t)atol(argv[2]);
    char *mem = malloc(kb * 1024 + 1);
    if (mem == NULL)
        return 1;
    memset(mem, 1, kb * 1024 + 1);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        if (pid < 0 || waitpid(pid, NULL, 0) != pid)
            return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%.9f\n", ((b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9) / n);
    free(mem);
    return 0;
}
