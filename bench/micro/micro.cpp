// Micro-benchmarks for the paths that dominate whole runs: reading element
// records, name lookups in a growing fact store, and assembling a big page.
// Each reports a rate, so that a size-dependent cost shows as a falling rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "assembly/assembly.h"
#include "assembly/pagecontext.h"
#include "facts/factstore.h"
#include "facts/termreader.h"

namespace {

using namespace vantrel;

// A paragraph of plain words, about n bytes.
std::string words(std::size_t n) {
  static const char* list[] = {"static", "page", "tree", "node", "render", "the", "of", "text"};
  std::string s;
  std::mt19937 rng(7);
  while (s.size() < n) {
    if (!s.empty()) s += ' ';
    s += list[rng() % 8];
  }
  return s;
}

// A prefix and a number, "e" and 12 giving "e12".
std::string numbered(std::string prefix, std::size_t i) { return prefix.append(std::to_string(i)); }

// One line of a site's elements file as the loader hands it to the reader:
// a paragraph element of about 300 bytes of text.
void readelementline(benchmark::State& state) {
  std::string text = "el(\"p_1a\", \"p\", [v(\"";
  text += words(300);
  text += "\")])";
  elrec record;
  for (auto _ : state) {
    readtyped(text, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(readelementline);

// One line of a tree file: a fragment with ten children.
void readtreeline(benchmark::State& state) {
  std::string text = "frag(\"ul_nav\", [";
  for (std::size_t i = 1; i <= 10; ++i) {
    text += i > 1 ? ", \"" : "\"";
    text += numbered("li_", i);
    text += '"';
  }
  text += "])";
  fragrec record;
  for (auto _ : state) {
    readtyped(text, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(readtreeline);

// Looking up names in random order in a store of n element records.
void lookupelements(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  factstore facts;
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= n; ++i) {
    names.push_back(numbered("e", i));
    facts.el.add(elrec{names.back(), "p", {}});
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(1));
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(facts.el.lookup(names[at]).empty());
    if (++at == n) at = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(lookupelements)->RangeMultiplier(10)->Range(1000, 1000000);

// Assembling the page of the bigpage case: n elements in sections of 100.
void assemblebigpage(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  factstore facts;
  namelist sections;
  for (std::size_t start = 1; start <= n; start += 100) {
    std::string section = numbered("section_", sections.size() + 1);
    namelist children;
    for (std::size_t i = start; i < start + 100 && i <= n; ++i) {
      children.push_back(numbered("e", i));
      facts.el.add(elrec{children.back(),
                         "p",
                         {{attritem::kind::nv, "class", numbered("c", i % 7)},
                          {attritem::kind::v, "", "word word word"}}});
    }
    facts.frag.add(fragrec{section, children});
    sections.push_back(section);
  }
  facts.frag.add(fragrec{"~", sections});
  std::size_t bytes = 0;
  for (auto _ : state) {
    pagecontext context(facts);
    auto page = assemble(context);
    bytes += page ? page->size() : 0;
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(assemblebigpage)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
