// A bounded random-input driver for the fuzz targets: runs every corpus file, then mutated copies
// of them (bit flips, interesting bytes, inserted tokens, cut and repeated ranges, splices) until
// the time is up. A crash or sanitizer report ends it; the input at fault is written to
// crash-<target> in the working folder.
//
//   fuzz_driver <head|json|multipart> <corpus folder> <seconds> [seed]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_targets.hpp"

// The weak declaration resolves to null when no sanitizer runtime is linked, which is why main
// tests it before calling.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

std::string g_name;
// Points at the input being run and is null between runs, so SaveCurrent only writes while a
// target call is in progress.
const std::string* g_current = nullptr;

// Called from the sanitizer death callback and the terminate handler. It writes the input at fault
// as raw bytes, overwriting any earlier crash file for the same target.
void SaveCurrent() {
  if (g_current == nullptr) return;
  std::ofstream out("crash-" + g_name, std::ios::binary);
  out.write(g_current->data(), static_cast<std::streamsize>(g_current->size()));
  std::fprintf(stderr, "fuzz_driver: input written to crash-%s (%zu bytes)\n", g_name.c_str(), g_current->size());
}

// Tokens that Mutate inserts whole at a random position, so that multi-byte constructs appear more
// often than byte-level mutation alone would produce them.
const char* const kTokens[] = {
    "\\u0000", "%00", "%ff", "%fe", "%", "\r\n", "\r\n\r\n", "--XyZ", "--XyZ--", "\"", "\\", "{", "}", "[", "]",
    ":", ",", "null", "true", "1e999", "-0", "18446744073709551616", "\xff", "\xc0\x80", "\xed\xa0\x80",
    "Transfer-Encoding: chunked\r\n", "Content-Length: 5\r\n", "Expect: 100-continue\r\n", "0\r\n\r\n",
    "?q=", "&", "=", "+", "/..", "//", "filename=\"", "name=\"", "Content-Disposition: form-data; ",
    "boundary=", "; ", "\"email\":", "\"parent_id\":\"", "00000000-0000-0000-0000-000000000000",
    "2006-01-02T15:04:05Z",
};

// Applies one to four random edits to a copy of a corpus entry. The seven cases are equally
// likely. Every index comes from rng, so one seed reproduces the whole sequence.
std::string Mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  // Returns a value in [0, n). For n == 0 it returns 0 instead of taking a modulo by zero, which
  // lets inserts into an empty string still happen.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 7) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1: {
        static const char kBytes[] = {'\0', '\xff', '\x80', '\r', '\n', '%', '"', '\\', '.', ' ', '\t', ':'};
        if (!s.empty()) s[pick(s.size())] = kBytes[pick(sizeof kBytes)];
        break;
      }
      case 2:
        s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      case 3:
        if (!s.empty()) {
          std::size_t at = pick(s.size());
          // Erases between 1 and min(64, bytes left) bytes from at. With 10 bytes and at = 7, the
          // count is 1 to 3, so it never runs past the end.
          s.erase(at, 1 + pick(std::min<std::size_t>(64, s.size() - at)));
        }
        break;
      case 4:
        if (!s.empty() && s.size() < (1u << 20)) {  // repeat a range: grows fields past their limits
          std::size_t at = pick(s.size());
          std::size_t len = 1 + pick(std::min<std::size_t>(256, s.size() - at));
          std::string chunk = s.substr(at, len);
          // Repeats 1 to 8 times usually, and 1 to 2048 times in one case out of eight. Strings of
          // 1 MiB or more are not grown further.
          std::size_t times = 1 + pick(rng() % 8 == 0 ? 2048 : 8);
          std::string grown;
          grown.reserve(chunk.size() * times);
          for (std::size_t i = 0; i < times; ++i) grown += chunk;
          s.insert(at, grown);
        }
        break;
      case 5: {
        const std::string& other = corpus[pick(corpus.size())];
        std::size_t cut = pick(s.size() + 1);
        // Splices the head of this input with the tail of another corpus entry; either part may be
        // empty.
        s = s.substr(0, cut) + other.substr(pick(other.size() + 1));
        break;
      }
      default:
        s.insert(pick(s.size() + 1), 1, static_cast<char>(rng() & 0xFF));
        break;
    }
  }
  // Caps every input at 3 MiB so repeated growth cannot make single runs arbitrarily slow.
  if (s.size() > (3u << 20)) s.resize(3u << 20);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: fuzz_driver <head|json|multipart> <corpus folder> <seconds> [seed]\n";
    return 2;
  }
  g_name = argv[1];
  // An unknown target name exits with status 2, the same as a usage error.
  Target target = g_name == "head" ? fuzz::RequestHead
                  : g_name == "json" ? fuzz::JsonBinder
                  : g_name == "multipart" ? fuzz::Multipart
                                          : nullptr;
  if (target == nullptr) {
    std::cerr << "fuzz_driver: unknown target " << g_name << "\n";
    return 2;
  }
  std::vector<std::string> corpus;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[2], ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An empty or unreadable folder leaves one empty input. The later modulo by corpus.size() then
  // never divides by zero, and mutation still has a starting point.
  if (corpus.empty()) corpus.emplace_back();
  const auto seconds = std::chrono::seconds(std::atoi(argv[3]));
  // The seed is printed at the end, so a given run can be repeated by passing the same value.
  const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : std::random_device{}();
  std::mt19937_64 rng(seed);

  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
  // Uncaught exceptions reach this handler, which saves the input before aborting. The targets
  // catch only their expected error types, so anything else lands here.
  std::set_terminate([] {
    SaveCurrent();
    std::abort();
  });

  auto run = [&](const std::string& input) {
    g_current = &input;
    target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    g_current = nullptr;
  };
  for (const auto& c : corpus) run(c);
  std::uint64_t runs = corpus.size();
  const auto until = std::chrono::steady_clock::now() + seconds;
  while (std::chrono::steady_clock::now() < until) {
    // The clock is checked once every 64 inputs, so a run can overshoot its time by up to 64
    // inputs.
    for (int i = 0; i < 64; ++i, ++runs) run(Mutate(corpus[rng() % corpus.size()], corpus, rng));
  }
  std::cout << "fuzz_driver " << g_name << ": " << runs << " inputs, seed " << seed << ", no fault\n";
  return 0;
}
