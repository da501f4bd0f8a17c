/* The process title shown by ps. */
#ifndef ZQ_FOUNDATION_PS_STATUS_H
#define ZQ_FOUNDATION_PS_STATUS_H

/* Takes over the argument vector so that the title can later be rewritten in
 * place; every later step must use the vector returned here. */
char **save_ps_display_args(int argc, char **argv);

#endif
