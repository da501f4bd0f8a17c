/*
 * Least version of the transaction manager: its settings with their
 * built-in defaults, and a nesting level that only tests change.
 */
#include "server/transam/xact.h"

int DefaultXactIsoLevel = XACT_READ_COMMITTED;
bool DefaultXactReadOnly = false;
bool XactReadOnly = false;
int CommitDelay = 0;
int CommitSiblings = 5;

int xact_stub_nest_level = 0;

int GetCurrentTransactionNestLevel(void)
{
    return xact_stub_nest_level;
}

bool IsSubTransaction(void)
{
    return xact_stub_nest_level >= 2;
}
