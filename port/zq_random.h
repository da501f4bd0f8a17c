/* Random bytes that protect something (cancel keys, password salts). */
#ifndef ZQ_PORT_RANDOM_H
#define ZQ_PORT_RANDOM_H

#include <cstddef>

/* Fills buf with len bytes from the kernel's generator (getrandom); false
 * when the kernel cannot give them. */
bool zq_strong_random(void *buf, size_t len);

#endif
