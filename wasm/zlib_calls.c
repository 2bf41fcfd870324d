/* zlib's inner inflate loop, kept a function of its own in the module.
 * Binaryen inlines a function with one caller whatever its size, which would
 * put inflate_fast inside inflate: one large function that the engine
 * compiles slowly on a first import and optimises only after it has ended.
 * Called through a pointer that the optimiser cannot see through, the loop
 * stays small and is optimised early, and every chunk's new call of it runs
 * the optimised code. */
#include "zutil.h"
#include "inftrees.h"
#include "inflate.h"
#include "inffast.h"

static void (*volatile qv_inflate_fast_target)(z_streamp, unsigned) = inflate_fast;

void ZLIB_INTERNAL qv_zlib_inflate_fast(z_streamp strm, unsigned start) {
  qv_inflate_fast_target(strm, start);
}
