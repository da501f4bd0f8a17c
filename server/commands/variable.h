/*
 * The hooks of the session settings that SET changes (DateStyle, role,
 * session_authorization, transaction_isolation, client_encoding); see
 * variable.cpp.
 */
#ifndef ZQ_COMMANDS_VARIABLE_H
#define ZQ_COMMANDS_VARIABLE_H

#include "server/foundation/guc.h"

const char *assign_datestyle(const char *newval, bool doit, GucSource source);
const char *assign_role(const char *newval, bool doit, GucSource source);
const char *show_role(void);
const char *assign_session_authorization(const char *newval, bool doit, GucSource source);
const char *show_session_authorization(void);
const char *assign_XactIsoLevel(const char *newval, bool doit, GucSource source);
const char *show_XactIsoLevel(void);
const char *assign_client_encoding(const char *value, bool doit, GucSource source);

#endif
