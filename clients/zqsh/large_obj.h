/*
 * The large-object commands \lo_export, \lo_import, \lo_list and
 * \lo_unlink.
 */
#ifndef ZQ_ZQSH_LARGE_OBJ_H
#define ZQ_ZQSH_LARGE_OBJ_H

bool do_lo_export(const char *loid_arg, const char *filename_arg);
bool do_lo_import(const char *filename_arg, const char *comment_arg);
bool do_lo_unlink(const char *loid_arg);
bool do_lo_list(void);

#endif
