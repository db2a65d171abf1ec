// SPDX-License-Identifier: BSD-3-Clause
// Functions of mariadbd's own, found in its dynamic symbol table at run
// time: the module links against no server library, so outside a server
// (or in a server that lacks one) the lookup gives null.
#pragma once

#include <dlfcn.h>

template <typename Function>
Function server_function(const char *name) noexcept {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}
