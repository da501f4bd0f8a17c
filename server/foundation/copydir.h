/*
 * Copying and removing directory trees (a new database is a copy of its
 * template's directory; a dropped one is removed with rmtree).
 */
#ifndef ZQ_FOUNDATION_COPYDIR_H
#define ZQ_FOUNDATION_COPYDIR_H

/* Creates todir (mode 0700) and copies the regular files of fromdir into it;
 * subdirectories are copied too when recurse is set, other kinds of entries
 * are skipped.  Any failure is an ERROR. */
void copydir(const char *fromdir, const char *todir, bool recurse);

/* Copies one file to a new file (which must not exist yet, mode 0600) and
 * fsyncs the copy.  Any failure is an ERROR. */
void copy_file(const char *fromfile, const char *tofile);

/* The entry names of a directory other than "." and "..", as a null-terminated
 * array allocated with its names in the current memory context; null (with a
 * WARNING) when the directory cannot be opened.  A read error ends the list
 * with a WARNING. */
char **fnames(const char *path);
void fnames_cleanup(char **filenames);

/* Removes everything below path and, when rmtopdir is set, path itself.  A
 * symbolic link is removed, never followed.  On the first failure issues a
 * WARNING and returns false. */
bool rmtree(const char *path, bool rmtopdir);

/* Whether path is an existing directory with no entries besides "." and
 * "..".  A directory that cannot be read is an ERROR. */
bool directory_is_empty(const char *path);

/* Whether path can be stat'ed and is a directory. */
bool is_directory(const char *path);

#endif
