// SPDX-License-Identifier: BSD-3-Clause
// Loads the module file as the server does (dlopen), hashes once at the
// default costs, unloads it (dlclose) and checks that the process maps no
// more than before: the 64 MiB region that the pool of idle regions keeps
// after the hash must be unmapped at unload, not left behind for good.
//
//   unload_check MODULE.so
//
// Exit status 0 when the memory is back, 1 with a message when it is not.
#include <dlfcn.h>
#include <mysql.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

using InitEntry = my_bool (*)(UDF_INIT *, UDF_ARGS *, char *);
using RowEntry = char *(*)(UDF_INIT *, UDF_ARGS *, char *, unsigned long *,
                           char *, char *);
using DeinitEntry = void (*)(UDF_INIT *);

constexpr uint64_t mebibyte = uint64_t{1} << 20;
// What a default hash's region takes; the pool keeps it after the hash.
constexpr uint64_t region_bytes = 64 * mebibyte;
// Room for what else the load and the call may leave (the allocator's
// arenas, the loader's own records): far below one region.
constexpr uint64_t slack_bytes = 16 * mebibyte;

// The length of every mapping in /proc/self/maps, added up.
uint64_t mapped_bytes() {
  std::FILE *maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  uint64_t total = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    uint64_t start = 0, end = 0;
    if (std::sscanf(line, "%" SCNx64 "-%" SCNx64, &start, &end) == 2)
      total += end - start;
  }
  std::fclose(maps);
  return total;
}

int fail(const char *what) {
  std::fprintf(stderr, "unload_check: %s\n", what);
  return 1;
}

// One argon2_password('unload check') statement: init, a row, deinit.
bool hash_once(void *module) {
  auto init = reinterpret_cast<InitEntry>(dlsym(module, "argon2_password_init"));
  auto row = reinterpret_cast<RowEntry>(dlsym(module, "argon2_password"));
  auto deinit = reinterpret_cast<DeinitEntry>(dlsym(module, "argon2_password_deinit"));
  if (init == nullptr || row == nullptr || deinit == nullptr) return false;

  char password[] = "unload check";
  char *values[] = {password};
  unsigned long lengths[] = {sizeof password - 1};
  Item_result types[] = {STRING_RESULT};
  char maybe_null[] = {0};
  UDF_ARGS args{};
  args.arg_count = 1;
  args.arg_type = types;
  args.args = values;
  args.lengths = lengths;
  args.maybe_null = maybe_null;
  UDF_INIT initid{};
  char message[MYSQL_ERRMSG_SIZE] = {};
  if (init(&initid, &args, message) != 0) {
    std::fprintf(stderr, "unload_check: init failed: %s\n", message);
    return false;
  }
  char result[256];
  unsigned long length = 0;
  char is_null = 0, error = 0;
  const char *text = row(&initid, &args, result, &length, &is_null, &error);
  const char prefix[] = "$argon2id$v=19$m=65536,t=3,p=1$";
  bool ok = text != nullptr && error == 0 &&
            std::strncmp(text, prefix, sizeof prefix - 1) == 0;
  deinit(&initid);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return fail("usage: unload_check MODULE.so");
  const uint64_t before = mapped_bytes();
  if (before == 0) return fail("cannot read /proc/self/maps");

  void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return fail(dlerror());
  if (!hash_once(module)) return fail("the hash did not give a default string");
  const uint64_t loaded = mapped_bytes();
  std::printf("mapped: %" PRIu64 " MiB before loading, %" PRIu64
              " MiB after the hash",
              before / mebibyte, loaded / mebibyte);
  // Without the idle region in the count, what follows would prove nothing.
  if (loaded < before + region_bytes) {
    std::printf("\n");
    return fail("the hash's region is not mapped after it: the check cannot see it");
  }

  if (dlclose(module) != 0) return fail(dlerror());
  if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr)
    return fail("the module is still loaded after dlclose");
  const uint64_t unloaded = mapped_bytes();
  std::printf(", %" PRIu64 " MiB after unloading\n", unloaded / mebibyte);
  if (unloaded > before + slack_bytes)
    return fail("memory the module mapped is still mapped after unloading");
  return 0;
}
