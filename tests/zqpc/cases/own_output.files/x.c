/* Defines a single file-scope int, zero at start, and nothing else. */
int a;
