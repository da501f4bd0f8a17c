/*
 * Least version of the role commands: the setting with its built-in
 * default.
 */
#include "server/commands/user.h"

bool Password_encryption = true;
