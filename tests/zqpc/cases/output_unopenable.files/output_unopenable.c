/* written by hand */
int c;
