/* The C interface of the vorpa runtime, for VorpaKit: the header of the distribution's runtime,
 * which sits beside this package (vorpa-swift/../runtime). */
#ifndef CVORPA_H
#define CVORPA_H
#include "../../../../runtime/include/vorpa.h"
#endif
