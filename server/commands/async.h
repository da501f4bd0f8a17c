/*
 * LISTEN and NOTIFY: whether their steps are traced in the server log.
 * Least version in async_stub.cpp until they exist.
 */
#ifndef ZQ_COMMANDS_ASYNC_H
#define ZQ_COMMANDS_ASYNC_H

extern bool Trace_notify;

#endif
