/*
 * The control file as the administration tools see it: zq_stateinfo prints
 * it and zq_walclear rewrites it.  Both work on stopped clusters without
 * any server code: they share only the stored layout (ControlFileRecord,
 * 388 bytes, little-endian, packed to 4 so the double sits at offset 92)
 * and the port/ CRC with the server.
 *
 * The labelled lines both tools print come from one table, so the labels
 * stay the same in both; each tool passes the list of fields it shows.
 */
#ifndef ZQ_CLIENTS_UTILITIES_CONTROLDATA_H
#define ZQ_CLIENTS_UTILITIES_CONTROLDATA_H

#include "server/transam/zq_control.h"

/* CRC of bytes 0..383 of a stored record. */
uint32 control_file_crc(const ControlFileRecord *rec);

/* The fields of a control file that the tools print, one line each. */
enum ControlLine {
    CL_VERSION,
    CL_CATVERSION,
    CL_SYSID,
    CL_STATE,
    CL_MODIFIED,
    CL_LOGID,
    CL_LOGSEG,
    CL_CHECKPOINT,
    CL_PRIOR_CHECKPOINT,
    CL_REDO,
    CL_UNDO,
    CL_TLI,
    CL_NEXTXID,
    CL_NEXTOID,
    CL_NEXTMULTI,
    CL_NEXTMULTIOFFSET,
    CL_CHECKPOINT_TIME,
    CL_MAXALIGN,
    CL_BLOCKSIZE,
    CL_RELSEG,
    CL_XLOGSEG,
    CL_NAMELEN,
    CL_INDEXKEYS,
    CL_DATETIME,
    CL_LOCALEBUF,
    CL_COLLATE,
    CL_CTYPE
};

/* Prints the given lines of rec on standard output, labels padded to one
 * column. */
void print_control_lines(const ControlFileRecord *rec, const ControlLine *lines, int nlines);

/* A first argument "--help"/"-?" calls usage and "--version"/"-V" prints
 * "<name> (ZequantoDB) <release>"; both then exit 0. */
void handle_help_version(int argc, char *argv[], const char *name, void (*usage)(void));

#endif
