/* The mode entry points of the zequanto program; each returns the exit status. */
#ifndef ZQ_PROCESS_MODES_H
#define ZQ_PROCESS_MODES_H

extern const char *progname;

int ZequhubMain(int argc, char *argv[]);
int BootstrapMain(int argc, char *argv[]);
/* What the bootstrap entry runs, by its -x switch: building a new cluster,
 * or one of the supervisor's auxiliary processes. */
enum AuxProcessKind { BootstrapProcess = 1, StartupProcess = 2, BgWriterProcess = 3 };
int GucInfoMain();
int ZequantoMain(int argc, char *argv[], const char *username);

#endif
