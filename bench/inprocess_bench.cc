// SPDX-License-Identifier: BSD-3-Clause
// In-process benchmark: the module's row entries, called directly through
// UDF records built here as the server builds them, side by side with
// libsodium's crypto_pwhash_str / crypto_pwhash_str_verify and libargon2's
// argon2id_hash_encoded / argon2id_verify at the same costs. The cases run
// interleaved (A, B, C, A, B, C, ...) so that a slow spell of the machine
// touches all of them alike; the table shows medians and ratios.
//
// A call site computes once and hands later rows its kept result, so each
// timed call of ours is a whole statement: init (argument checks, salt
// drawn, hash string decoded), one row and deinit, on a fresh call site.
// A second table times one default hash by the engine alone in each form
// of G the CPU runs, next to libsodium on memory faulted in beforehand (the
// fill against the fill), and names the form the engine chose.
// BENCH_REPS sets the number of repetitions.
#include <argon2.h>
#include <mysql.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/engine.h"
#include "faulted_in_memory.h"
#include "functions/entry_points.h"

namespace {

constexpr uint32_t default_m = 65536;  // KiB
constexpr uint32_t default_t = 3;
constexpr uint32_t tag_bytes = 32;
constexpr uint32_t salt_bytes = 16;
constexpr size_t encoded_capacity = 256;
const std::string password = "bench password \xc3\xa8";

// One call site's records as the server hands them to the entries. The
// argument bytes live in `storage_`, and the pointer arrays are made once
// all arguments are in, so nothing moves under the pointers.
class CallSite {
 public:
  CallSite &string(const std::string &bytes) {
    return add(STRING_RESULT, bytes, bytes.size(), true);
  }
  CallSite &null() { return add(STRING_RESULT, std::string(), 0, false); }
  CallSite &integer(long long value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return add(INT_RESULT, bytes, std::to_string(value).size(), true);
  }

  bool password_init() {
    seal();
    return argon2_password_init(&initid_, &args_, message_) == 0;
  }
  bool pverify_init() {
    seal();
    return argon2_pverify_init(&initid_, &args_, message_) == 0;
  }
  void password_deinit() { argon2_password_deinit(&initid_); }
  void pverify_deinit() { argon2_pverify_deinit(&initid_); }

  // One argon2_password row; empty when the row failed.
  std::string password_row() {
    unsigned long length = 0;
    char is_null = 0;
    char error = 0;
    char *value = argon2_password(&initid_, &args_, result_, &length,
                                  &is_null, &error);
    if (value == nullptr || is_null != 0 || error != 0) return std::string();
    return std::string(value, length);
  }
  // One argon2_pverify row; -1 when the row failed.
  long long pverify_row() {
    char is_null = 0;
    char error = 0;
    long long verdict = argon2_pverify(&initid_, &args_, &is_null, &error);
    return error != 0 ? -1 : verdict;
  }

  const char *message() const { return message_; }

 private:
  CallSite &add(Item_result type, const std::string &bytes,
                unsigned long length, bool has_value) {
    types_.push_back(type);
    storage_.push_back(bytes);
    lengths_.push_back(length);
    has_value_.push_back(has_value);
    return *this;
  }
  void seal() {
    values_.clear();
    for (size_t i = 0; i < storage_.size(); ++i) {
      values_.push_back(has_value_[i] ? storage_[i].data() : nullptr);
    }
    args_.arg_count = static_cast<unsigned>(storage_.size());
    args_.arg_type = types_.data();
    args_.args = values_.data();
    args_.lengths = lengths_.data();
    args_.maybe_null = nullptr;
    args_.attributes = nullptr;
    args_.attribute_lengths = nullptr;
    args_.extension = nullptr;
    message_[0] = '\0';
  }

  std::vector<Item_result> types_;
  std::vector<std::string> storage_;
  std::vector<unsigned long> lengths_;
  std::vector<bool> has_value_;
  std::vector<char *> values_;
  UDF_INIT initid_{};
  UDF_ARGS args_{};
  char message_[512]{};
  // The server's field-width result buffer.
  char result_[256]{};
};

std::string sodium_hash() {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), default_t,
                            size_t{default_m} * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::string();
  }
  return out;
}

std::string library_hash(uint32_t lanes) {
  uint8_t salt[salt_bytes];
  randombytes_buf(salt, sizeof salt);
  char out[encoded_capacity];
  if (argon2id_hash_encoded(default_t, default_m, lanes, password.data(),
                            password.size(), salt, sizeof salt, tag_bytes,
                            out, sizeof out) != ARGON2_OK) {
    return std::string();
  }
  return out;
}

// Reports a failure; the exit status to return.
int fail(const char *what, const char *detail = "") {
  std::fprintf(stderr, "in-process benchmark: %s %s\n", what, detail);
  return 1;
}

struct Case {
  const char *name;
  std::function<bool()> ours;
  std::function<bool()> sodium;  // empty: libsodium has no such case
  std::function<bool()> library;
  std::vector<double> ours_ms, sodium_ms, library_ms;
};

void print_ms(double value, bool present) {
  if (present) {
    std::printf(" %10.1f", value);
  } else {
    std::printf(" %10s", "-");
  }
}

void print_ratio(double ours, double other, bool present) {
  if (present && other > 0.0) {
    std::printf(" %12.3f", ours / other);
  } else {
    std::printf(" %12s", "-");
  }
}

// One default hash by the engine alone, forced to one form of G, with the
// given salt; the tag goes to `tag`.
bool engine_hash(FormOfG form, const uint8_t *salt, uint8_t *tag) {
  std::string secret = password;
  Argon2_Context context{};
  context.out = tag;
  context.outlen = tag_bytes;
  context.pwd = reinterpret_cast<uint8_t *>(secret.data());
  context.pwdlen = static_cast<uint32_t>(secret.size());
  context.salt = const_cast<uint8_t *>(salt);
  context.saltlen = salt_bytes;
  context.t_cost = default_t;
  context.m_cost = default_m;
  context.lanes = context.threads = 1;
  context.version = ARGON2_VERSION_13;
  return engine_compute_tag(&context, nullptr, form) == ARGON2_OK;
}

bool sodium_raw_hash(const uint8_t *salt, uint8_t *tag) {
  return crypto_pwhash(tag, tag_bytes, password.data(), password.size(), salt,
                       default_t, size_t{default_m} * 1024,
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The forms of G side by side with libsodium's fill on memory it does not
// have to fault in, and the whole statement (the engine's own choice).
int print_forms_table(unsigned reps, const std::function<bool()> &statement) {
  FaultedInRegion region(size_t{default_m} * 1024);
  if (!region.ready()) return fail("cannot map libsodium's region");

  struct FormCase {
    std::string name;
    std::function<bool()> call;
    std::vector<double> ms;
  };
  uint8_t salt[salt_bytes];
  randombytes_buf(salt, sizeof salt);
  uint8_t expected[tag_bytes];
  if (!sodium_raw_hash(salt, expected)) return fail("libsodium's hash failed");
  std::vector<FormCase> cases;
  cases.push_back({std::string("statement argon2_password (") +
                       form_name(fastest_form()) + ")",
                   statement, {}});
  std::vector<std::string> skipped;
  size_t avx2_case = 0;  // 0: the CPU has no AVX2 form (case 0 is the statement)
  for (FormOfG form : {FormOfG::avx512, FormOfG::avx2,
                           FormOfG::portable}) {
    if (!cpu_runs(form)) {
      skipped.push_back(form_name(form));
      continue;
    }
    if (form == FormOfG::avx2) avx2_case = cases.size();
    // Each form must give libsodium's tag before it is timed.
    uint8_t tag[tag_bytes];
    if (!engine_hash(form, salt, tag) || std::memcmp(tag, expected, sizeof tag) != 0)
      return fail("the engine's tag differs from libsodium's in form", form_name(form));
    cases.push_back({std::string("engine alone, ") + form_name(form),
                     [form] {
                       uint8_t s[salt_bytes], t[tag_bytes];
                       randombytes_buf(s, sizeof s);
                       return engine_hash(form, s, t);
                     },
                     {}});
  }
  const size_t sodium_case = cases.size();
  cases.push_back({"libsodium, memory faulted in",
                   [] {
                     uint8_t s[salt_bytes], t[tag_bytes];
                     randombytes_buf(s, sizeof s);
                     return sodium_raw_hash(s, t);
                   },
                   {}});
  for (FormCase &c : cases) {
    if (!c.call()) return fail("warm-up call failed in case", c.name.c_str());
  }
  const unsigned long lent_before = region.lent_count();
  for (unsigned rep = 0; rep < reps; ++rep) {
    for (FormCase &c : cases) {
      bool ok = true;
      c.ms.push_back(bench::time_ms([&] { ok = c.call(); }));
      if (!ok) return fail("a timed call failed in case", c.name.c_str());
    }
  }
  const unsigned long lent = region.lent_count() - lent_before;

  std::printf("\n== one default hash (m=65536 t=3 p=1): each form of G vs "
              "libsodium on memory faulted in beforehand (%u repetitions "
              "interleaved, median ms)\n", reps);
  std::printf("form of G the engine chose on this CPU: %s", form_name(fastest_form()));
  if (!skipped.empty()) {
    std::printf(" (not run here:");
    for (const std::string &name : skipped) std::printf(" %s", name.c_str());
    std::printf(")");
  }
  std::printf("\n%-38s %10s %14s %12s\n", "case", "ms", "/sodium faulted", "/engine avx2");
  const double sodium = bench::median(cases[sodium_case].ms);
  const double avx2 = avx2_case != 0 ? bench::median(cases[avx2_case].ms) : 0.0;
  for (const FormCase &c : cases) {
    double ms = bench::median(c.ms);
    std::printf("%-38s %10.1f", c.name.c_str(), ms);
    print_ratio(ms, sodium, true);
    print_ratio(ms, avx2, avx2 > 0.0);
    std::printf("\n");
  }
  std::printf("(libsodium: crypto_pwhash ARGON2ID13 on one region mapped once, "
              "2 MiB aligned, advised for huge pages and touched before the "
              "timed calls, as the engine's idle region is; it took that region "
              "in %lu of %u calls)\n", lent, reps);
  if (lent != reps) return fail("libsodium did not always take the faulted-in region");
  const double ratio = bench::median(cases[0].ms) / sodium;
  std::printf("one default hash in process / libsodium with its memory "
              "faulted in: %.3f\n", ratio);
  return 0;
}

// Hashes per second of libsodium at the defaults when `workers` threads of
// this process, or `workers` processes, each run `per_worker` hashes at
// once. Threads share one address space, so every hash's 64 MiB mapping
// and unmapping contend in the kernel; processes do not. The gap is the
// ceiling any in-server engine that maps fresh memory per hash runs into.
double sodium_hashes_per_second(unsigned workers, unsigned per_worker,
                                bool processes) {
  return bench::calls_per_second(workers, per_worker, processes,
                                 [] { return !sodium_hash().empty(); });
}

void print_scaling_ceiling(unsigned calls) {
  std::printf("\n== ceiling: libsodium at the defaults in N threads of one "
              "process vs N processes (hashes/s)\n");
  std::printf("%-8s %10s %9s %10s %9s\n", "workers", "threads", "speed-up",
              "processes", "speed-up");
  double threads_one = 0.0, processes_one = 0.0;
  for (unsigned workers : {1u, 2u, 4u, 8u, 16u}) {
    unsigned per_worker = std::max(1u, calls / workers);
    double threads = sodium_hashes_per_second(workers, per_worker, false);
    double processes = sodium_hashes_per_second(workers, per_worker, true);
    if (workers == 1) {
      threads_one = threads;
      processes_one = processes;
    }
    std::printf("%-8u %10.2f %9.2f %10.2f %9.2f\n", workers, threads,
                threads_one > 0 ? threads / threads_one : 0.0, processes,
                processes_one > 0 ? processes / processes_one : 0.0);
  }
}

}  // namespace

int main() {
  if (sodium_init() < 0) return fail("sodium_init failed");
  unsigned reps = bench::env_count("BENCH_REPS", 21);

  // Call sites: hash at the defaults, verify of one of our own strings at
  // the defaults, hash at p=4 (libsodium has no lanes).
  CallSite hash_site;
  hash_site.string(password);
  if (!hash_site.password_init()) return fail("init:", hash_site.message());
  std::string our_hash = hash_site.password_row();
  if (our_hash.empty()) return fail("argon2_password row failed");

  CallSite verify_site;
  verify_site.string(password).string(our_hash);
  if (!verify_site.pverify_init()) {
    return fail("init:", verify_site.message());
  }

  CallSite lanes_site;
  lanes_site.string(password).null().null().integer(default_m)
      .integer(default_t).integer(4);
  if (!lanes_site.password_init()) {
    return fail("init:", lanes_site.message());
  }

  // One statement of ours: a fresh call site with these arguments, init,
  // one row, deinit. True when the row gave an answer.
  auto hash_statement = [&](bool lanes) {
    CallSite site;
    site.string(password);
    if (lanes) {
      site.null().null().integer(default_m).integer(default_t).integer(4);
    }
    if (!site.password_init()) return false;
    bool ok = !site.password_row().empty();
    site.password_deinit();
    return ok;
  };
  auto verify_statement = [&] {
    CallSite site;
    site.string(password).string(our_hash);
    if (!site.pverify_init()) return false;
    bool ok = site.pverify_row() == 1;
    site.pverify_deinit();
    return ok;
  };

  std::string their_sodium_hash = sodium_hash();
  std::string their_library_hash = library_hash(1);
  if (their_sodium_hash.empty() || their_library_hash.empty()) {
    return fail("reference hashes failed");
  }

  // Each timed call reports whether it gave an answer; the warm-up round
  // checks those answers once, so that nothing cheaper than the real
  // computation is measured.
  std::vector<Case> cases;
  cases.push_back({"hash   m=65536 t=3 p=1",
                   [&] { return hash_statement(false); },
                   [&] { return !sodium_hash().empty(); },
                   [&] { return !library_hash(1).empty(); },
                   {}, {}, {}});
  cases.push_back({"verify m=65536 t=3 p=1",
                   [&] { return verify_statement(); },
                   [&] {
                     return crypto_pwhash_str_verify(
                                their_sodium_hash.c_str(), password.data(),
                                password.size()) == 0;
                   },
                   [&] {
                     return argon2id_verify(their_library_hash.c_str(),
                                            password.data(),
                                            password.size()) == ARGON2_OK;
                   },
                   {}, {}, {}});
  cases.push_back({"hash   m=65536 t=3 p=4",
                   [&] { return hash_statement(true); },
                   {},
                   [&] { return !library_hash(4).empty(); },
                   {}, {}, {}});

  // Warm-up round, unmeasured: our strings must be accepted by the other
  // libraries, and every case must succeed once.
  {
    std::string h = hash_site.password_row();
    if (crypto_pwhash_str_verify(h.c_str(), password.data(),
                                 password.size()) != 0) {
      return fail("libsodium does not accept our default string");
    }
    std::string h4 = lanes_site.password_row();
    if (h4.find("$m=65536,t=3,p=4$") == std::string::npos ||
        argon2id_verify(h4.c_str(), password.data(), password.size()) !=
            ARGON2_OK) {
      return fail("libargon2 does not accept our p=4 string");
    }
    for (Case &c : cases) {
      if (!c.ours() || (c.sodium && !c.sodium()) || !c.library()) {
        return fail("warm-up call failed in case", c.name);
      }
    }
  }

  for (unsigned rep = 0; rep < reps; ++rep) {
    for (Case &c : cases) {
      bool ok = true;
      c.ours_ms.push_back(bench::time_ms([&] { ok = c.ours() && ok; }));
      if (c.sodium) {
        c.sodium_ms.push_back(bench::time_ms([&] { ok = c.sodium() && ok; }));
      }
      c.library_ms.push_back(bench::time_ms([&] { ok = c.library() && ok; }));
      if (!ok) return fail("a timed call failed in case", c.name);
    }
  }

  hash_site.password_deinit();
  verify_site.pverify_deinit();
  lanes_site.password_deinit();

  std::printf("machine: %s\nlibsodium %s\n", bench::machine_line().c_str(),
              sodium_version_string());
  std::printf("\n== in process: row entries vs libsodium and libargon2 "
              "(%u repetitions interleaved, median ms)\n", reps);
  std::printf("%-24s %10s %10s %10s %12s %12s\n", "case", "ours", "libsodium",
              "libargon2", "ours/sodium", "ours/argon2");
  for (const Case &c : cases) {
    double ours = bench::median(c.ours_ms);
    double sodium = bench::median(c.sodium_ms);
    double library = bench::median(c.library_ms);
    bool has_sodium = static_cast<bool>(c.sodium);
    std::printf("%-24s", c.name);
    print_ms(ours, true);
    print_ms(sodium, has_sodium);
    print_ms(library, true);
    print_ratio(ours, sodium, has_sodium);
    print_ratio(ours, library, true);
    std::printf("\n");
  }
  std::printf("(libsodium: crypto_pwhash_str_alg ARGON2ID13 / "
              "crypto_pwhash_str_verify; libargon2: argon2id_hash_encoded / "
              "argon2id_verify; libsodium has no p=4)\n");
  double default_ratio = bench::median(cases[0].ours_ms) /
                         bench::median(cases[0].sodium_ms);
  std::printf("one default hash in process / libsodium's crypto_pwhash_str: "
              "%.3f\n", default_ratio);
  if (int status = print_forms_table(reps, [&] { return hash_statement(false); }))
    return status;
  print_scaling_ceiling(bench::env_count("BENCH_CALLS", 48));
  return 0;
}
