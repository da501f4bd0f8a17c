/*
 * The supervisor.  Only its help and version answers exist so far; starting
 * it reports that the supervisor is not available yet.
 */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "zq_config.h"
#include "server/foundation/miscadmin.h"
#include "server/process/modes.h"
#include "server/process/zequhub.h"

/* Settings, with their built-in defaults. */
bool EnableSSL = false;
bool SilentMode = false;
bool Log_connections = false;
bool Log_disconnections = false;
bool log_hostname = false;
int ReservedBackends = 2;
int PostPortNumber = 5432;
int Unix_socket_permissions = 0777;
int AuthenticationTimeout = 60;
int PreAuthDelay = 0;
char *Unix_socket_group = nullptr;
char *UnixSocketDir = nullptr;
char *ListenAddresses = nullptr;
char *preload_libraries_string = nullptr;
char *bonjour_name = nullptr;

static void usage(const char *prog)
{
    printf("%s is the ZequantoDB server.\n\n", prog);
    printf("Usage:\n  %s [OPTION]...\n\n", prog);
    printf("Options:\n");
    printf("  -B NBUFFERS     number of shared buffers\n");
    printf("  -c NAME=VALUE   set run-time parameter\n");
    printf("  -d 1-5          debugging level\n");
    printf("  -D DATADIR      database directory\n");
    printf("  -F              turn fsync off\n");
    printf("  -h HOSTNAME     host name or IP address to listen on\n");
    printf("  -i              enable TCP/IP connections\n");
    printf("  -k DIRECTORY    Unix-domain socket location\n");
    printf("  -l              enable SSL connections\n");
    printf("  -N MAX-CONNECT  maximum number of allowed connections\n");
    printf("  -o OPTIONS      pass \"OPTIONS\" to each server process\n");
    printf("  -p PORT         port number to listen on\n");
    printf("  -S              silent mode (start in background without logging output)\n");
    printf("  --help          show this help, then exit\n");
    printf("  --version       output version information, then exit\n");
    printf("\nDeveloper options:\n");
    printf("  -n              do not reinitialize shared memory after abnormal exit\n");
    printf("  -s              send SIGSTOP to all backend servers if one dies\n");
    printf("\nPlease read the documentation for the complete list of run-time\n"
           "configuration settings and how to set them on the command line or in\n"
           "the configuration file.\n\n"
           "Report bugs to the ZequantoDB developers.\n");
}

int ZequhubMain(int argc, char *argv[])
{
    MyProcPid = ZequhubPid = getpid();
    IsZequhubEnvironment = true;

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zequhub (ZequantoDB) " ZQ_VERSION);
            return 0;
        }
    }
    return mode_not_available("the supervisor");
}
