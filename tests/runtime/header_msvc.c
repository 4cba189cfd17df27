/* Preprocessed as Microsoft's compiler would see it; the lines after the markers are checked. */
#include "vorpa.h"
MARK_INLINE VORPA_INLINE
MARK_FETCH_SUB VORPA_FETCH_SUB_I32(p, n)
MARK_LOAD_ACQUIRE_U32 VORPA_LOAD_ACQUIRE_U32(p)
MARK_NORETURN VORPA_NORETURN
