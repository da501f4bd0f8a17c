/*
 * What Informix-mode output (zqpc -C INFORMIX) calls besides zqpclib.h:
 * cursor variables are registered when the cursor is declared and found
 * again when it is opened, so that they need not be in scope there.
 */
#ifndef ZQPC_INFORMIX_H
#define ZQPC_INFORMIX_H

#include <zqpclib.h>

#ifdef __cplusplus
extern "C" {
#endif

void ZQPC_informix_set_var(int number, void *pointer, int lineno);
void *ZQPC_informix_get_var(int number);

#ifdef __cplusplus
}
#endif

#endif
