/* The C interface of the vorpa runtime, for VorpaKit: the header that pkg-config's
 * vorpa-runtime names. */
#ifndef CVORPA_H
#define CVORPA_H
#include <vorpa.h>
#endif
