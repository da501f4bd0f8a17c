/* included */
EXEC SQL DEFINE COLS a, b;
