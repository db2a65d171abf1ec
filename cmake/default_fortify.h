// SPDX-License-Identifier: BSD-3-Clause
/* Included ahead of every source file. Asks for glibc's checked variants of
   the memory and string calls, unless the toolchain or the packager's flags
   already chose a level (redefining it would be a warning), and only where
   the code is optimised, which those checks need. */
#if !defined(_FORTIFY_SOURCE) && defined(__OPTIMIZE__)
#define _FORTIFY_SOURCE 2
#endif
