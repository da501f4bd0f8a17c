/* The reference of the connection workload: fork + _exit + waitpid of a
 * process with as much private memory touched as the supervisor has
 * (argv[2] kB), argv[1] times; prints the mean wall time and the mean CPU
 * time (this process and its children, user and system), in seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double cpu_seconds(void)
{
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return self.ru_utime.tv_sec + self.ru_stime.tv_sec + children.ru_utime.tv_sec +
           children.ru_stime.tv_sec +
           (self.ru_utime.tv_usec + self.ru_stime.tv_usec + children.ru_utime.tv_usec +
            children.ru_stime.tv_usec) / 1e6;
}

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
    double cpu0 = cpu_seconds();
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        if (pid < 0 || waitpid(pid, NULL, 0) != pid)
            return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    double cpu = cpu_seconds() - cpu0;
    printf("%.9f %.9f\n", ((b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9) / n, cpu / n);
    free(mem);
    return 0;
}
