/* Path helpers shared by the server and the client programs. */
#ifndef ZQ_PORT_PATH_H
#define ZQ_PORT_PATH_H

/* The last path component of argv[0], without a trailing ".exe"; the result
 * is malloc'd and lives for the whole program. */
const char *get_progname(const char *argv0);

/* Records the system configuration directory (ZQSYSCONFDIR or the installed
 * default) for the program named by argv0; for the server (service name
 * "zequanto") the C library locale is left alone. */
void set_zqlocale_zqservice(const char *argv0, const char *app);

#endif
