/*
 * Least version of function creation: the setting with its built-in
 * default.
 */
#include "server/catalog/zq_proc.h"

bool check_function_bodies = true;
