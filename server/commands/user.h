/*
 * Role commands: whether passwords given without ENCRYPTED or UNENCRYPTED
 * are stored encrypted.  Least version in user_stub.cpp until the role
 * commands exist.
 */
#ifndef ZQ_COMMANDS_USER_H
#define ZQ_COMMANDS_USER_H

extern bool Password_encryption;

#endif
