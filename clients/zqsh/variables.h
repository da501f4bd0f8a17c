/*
 * Terminal variables: named text values set with \set, -v or by the
 * terminal itself, interpolated into SQL as :name.
 *
 * A VariableSpace is a singly linked list whose head is an entry named "@"
 * (never printed, never matched: "@" is not a valid name).  New variables
 * are appended, so listing them shows the order of creation.  Valid names
 * are ASCII letters, digits and "_"; any operation with another name fails
 * or finds nothing.
 */
#ifndef ZQ_ZQSH_VARIABLES_H
#define ZQ_ZQSH_VARIABLES_H

struct _variable {
    char *name;
    char *value;
    struct _variable *next;
};

typedef struct _variable *VariableSpace;

VariableSpace CreateVariableSpace(void);
/* The value, or null (null space, invalid or unknown name). */
const char *GetVariable(VariableSpace space, const char *name);
/* Set to anything but "off" (compared ignoring case). */
bool GetVariableBool(VariableSpace space, const char *name);
/* Set and equal to value (case sensitive). */
bool VariableEquals(VariableSpace space, const char *name, const char *value);
/* Unset: defaultval; empty: faultval; else strtol base 0, with faultval
 * when text follows the number unless allowtrail. */
int GetVariableNum(VariableSpace space, const char *name, int defaultval, int faultval,
                   bool allowtrail);
/* 0 unset, i when equal to the i-th option (1-based), -1 for none; the
 * options end with a null pointer. */
int SwitchVariable(VariableSpace space, const char *name, const char *opt, ...);
/* Each variable as "name = 'value'" on standard output. */
void PrintVariables(VariableSpace space);
/* A null value deletes; false for an invalid name. */
bool SetVariable(VariableSpace space, const char *name, const char *value);
bool SetVariableBool(VariableSpace space, const char *name);
/* False only for a null space or an invalid name. */
bool DeleteVariable(VariableSpace space, const char *name);

/* Sets the variables that steer the terminal to their defaults
 * (AUTOCOMMIT, VERBOSITY, PROMPT1, PROMPT2, PROMPT3). */
void SetVariableDefaults(VariableSpace space);
/* Deletes a variable; one of those above gets its default back instead.
 * False for an invalid name. */
bool ResetVariable(VariableSpace space, const char *name);

/* Copies the connection's settings into DBNAME, USER, HOST, PORT and
 * ENCODING (and pset.encoding), then applies VERBOSITY. */
void SyncVariables(void);
/* Removes the connection variables. */
void UnsyncVariables(void);
/* VERBOSITY "terse" 0, "verbose" 2, else 1, into pset and the connection. */
void SyncVerbosityVariable(void);

#endif
