/*
 * Reading the text form of node trees: the tokenizer and the item reader.
 *
 * stringToNode (nodes.h) points the process-wide cursor zq_strtok_ptr at its
 * argument (restoring the previous one afterwards, so calls may nest), then
 * nodeRead builds values and lists and hands each "{" to the node readers.
 */
#ifndef ZQ_NODES_READFUNCS_H
#define ZQ_NODES_READFUNCS_H

#include "server/nodes/nodes.h"

extern const char *zq_strtok_ptr;

/* Next token and its length; null (length 0) at the end.  "<>" has length 0. */
const char *zq_strtok(int *length);
/* Reads a Datum in the text form ("4 [ 5 0 0 0 ]"); its length as written
 * goes to *length.  A by-reference datum of length 0 is a null pointer. */
Datum readDatum(bool typbyval, Size *length);

#endif
