#!/bin/sh
# Preprocesses vorpa.h as Microsoft's compiler (not clang) would see it and checks what its
# portability macros expand to there; a clang doing the preprocessing must not say it is clang. Usage: check_header_msvc.sh CC INCLUDE_DIR INTRIN_DIR SOURCE
set -eu
expanded=$("$1" -E -P -D_MSC_VER=1930 -U__clang__ -I "$2" -I "$3" "$4" | grep '^MARK_')
expected='MARK_INLINE static __forceinline
MARK_FETCH_SUB _InterlockedExchangeAdd((volatile long *)(p), -(long)(n))
MARK_LOAD_ACQUIRE_U32 ((uint32_t)_InterlockedCompareExchange((volatile long *)(p), 0, 0))
MARK_NORETURN __declspec(noreturn)'
if [ "$expanded" != "$expected" ]; then
    printf 'expanded:\n%s\nexpected:\n%s\n' "$expanded" "$expected"
    exit 1
fi
echo "the Microsoft branch expands as expected"
