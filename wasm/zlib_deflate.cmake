# Writes a copy of zlib's deflate.c for the WebAssembly module with two of
# its inner loops in a form WebAssembly runs faster; every output byte stays
# what zlib writes (the same hash chains, the same match lengths):
#  - slide_hash: the window's hash table slides eight entries at a time with
#    a saturating subtract, which is exactly "m >= wsize ? m - wsize : NIL"
#    (the compiler's own vector form widens every entry to 32 bits and back);
#  - longest_match: a candidate's common prefix is measured eight bytes at a
#    time instead of two, the same length capped at MAX_MATCH.
# Each replaced piece must be found word for word in the source, so a zlib
# that changed them fails the build here instead of being patched blindly.
#   cmake -DIN=.../deflate.c -DOUT=.../deflate.c -P zlib_deflate.cmake
file(READ "${IN}" source)

function(replace_once what with)
  string(FIND "${source}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "zlib_deflate.cmake: ${IN} no longer holds the expected code:\n${what}")
  endif()
  string(REPLACE "${what}" "${with}" replaced "${source}")
  set(source "${replaced}" PARENT_SCOPE)
endfunction()

replace_once([==[
    n = s->hash_size;
    p = &s->head[n];
    do {
        m = *--p;
        *p = (Pos)(m >= wsize ? m - wsize : NIL);
    } while (--n);
    n = wsize;
#ifndef FASTEST
    p = &s->prev[n];
    do {
        m = *--p;
        *p = (Pos)(m >= wsize ? m - wsize : NIL);
        /* If n is not on any hash chain, prev[n] is garbage but
         * its value will never be used.
         */
    } while (--n);
#endif
}
]==] [==[
    const v128_t w = wasm_i16x8_splat((short)wsize);
    (void)m;
    /* Both tables hold a multiple of eight entries (at least 256). */
    for (n = s->hash_size, p = s->head; n; n -= 8, p += 8)
        wasm_v128_store(p, wasm_u16x8_sub_sat(wasm_v128_load(p), w));
#ifndef FASTEST
    for (n = wsize, p = s->prev; n; n -= 8, p += 8)
        wasm_v128_store(p, wasm_u16x8_sub_sat(wasm_v128_load(p), w));
#endif
}
]==])

replace_once([==[
        Assert(scan[2] == match[2], "scan[2]?");
        scan++, match++;
        do {
        } while (*(ushf*)(scan += 2) == *(ushf*)(match += 2) &&
                 *(ushf*)(scan += 2) == *(ushf*)(match += 2) &&
                 *(ushf*)(scan += 2) == *(ushf*)(match += 2) &&
                 *(ushf*)(scan += 2) == *(ushf*)(match += 2) &&
                 scan < strend);
        /* The funny "do {}" generates better code on most compilers */

        /* Here, scan <= window + strstart + 257 */
        Assert(scan <= s->window + (unsigned)(s->window_size - 1),
               "wild scan");
        if (*scan == *match) scan++;

        len = (MAX_MATCH - 1) - (int)(strend - scan);
        scan = strend - (MAX_MATCH-1);
]==] [==[
        Assert(scan[2] == match[2], "scan[2]?");
        /* From offset 3 on, eight bytes at a time, to the first byte that
         * differs; the last word is moved back to end at offset 257, so
         * nothing past what the two-byte loop reads is read.
         */
        (void)strend;
        len = MAX_MATCH;
        {
            int off;
            for (off = 3; off < MAX_MATCH; off += 8) {
                uint64_t a, b;
                if (off > MAX_MATCH - 8) off = MAX_MATCH - 8;
                memcpy(&a, scan + off, 8);
                memcpy(&b, match + off, 8);
                if (a != b) {
                    len = off + (__builtin_ctzll(a ^ b) >> 3);
                    break;
                }
            }
        }
]==])

replace_once([==[
#include "deflate.h"
]==] [==[
#include "deflate.h"
#include <stdint.h>
#include <string.h>
#include <wasm_simd128.h>
]==])

file(WRITE "${OUT}.new" "${source}")
file(RENAME "${OUT}.new" "${OUT}")
