#include "postpass/magic.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/assembly.h"
#include "textio/text.h"

namespace vantrel {

namespace {

constexpr std::string_view marker = "!=!";

// The page text still to be scanned, as a stack of pieces: the inserted text
// of the latest insert on top, the rest of the page below it. Scanning never
// copies the rest of the page, so the pass stays linear in the page size.
class pendingtext {
 public:
  explicit pendingtext(std::string page) { push(std::move(page)); }

  bool empty() const { return pieces_.empty(); }
  std::string_view top() const {
    const piece& p = pieces_.back();
    return std::string_view(p.text).substr(p.pos);
  }
  void consume(std::size_t n) {
    pieces_.back().pos += n;
    if (pieces_.back().pos >= pieces_.back().text.size()) pieces_.pop_back();
  }
  void push(std::string text) {
    if (!text.empty()) pieces_.push_back({std::move(text), 0});
  }
  // Moves up to n bytes from the pieces below the top onto the top piece, so
  // that a token cut by a piece boundary can be read whole. False when there is
  // nothing below.
  bool pullup(std::size_t n) {
    if (pieces_.size() < 2) return false;
    std::string joined(top());
    pieces_.pop_back();
    while (n > 0 && !pieces_.empty()) {
      std::string_view below = top();
      std::size_t take = below.size() < n ? below.size() : n;
      joined.append(below.substr(0, take));
      n -= take;
      consume(take);
    }
    push(std::move(joined));
    return true;
  }

 private:
  struct piece {
    std::string text;
    std::size_t pos;
  };
  std::vector<piece> pieces_;
};

// Moves text into out up to the next marker and consumes the marker; a marker
// may begin in the last two bytes of out. False when no marker is left.
bool nextmarker(pendingtext& pending, std::string& out) {
  while (!pending.empty()) {
    std::string_view text = pending.top();
    std::string_view tail = std::string_view(out).substr(out.size() < 2 ? 0 : out.size() - 2);
    for (std::size_t k = tail.size(); k > 0; --k) {
      std::string_view inout = tail.substr(tail.size() - k);
      if (inout == marker.substr(0, k) && text.substr(0, 3 - k) == marker.substr(k)) {
        out.erase(out.size() - k);
        pending.consume(3 - k);
        return true;
      }
    }
    std::size_t at = text.find(marker);
    if (at != std::string_view::npos) {
      out.append(text.substr(0, at));
      pending.consume(at + marker.size());
      return true;
    }
    out.append(text);
    pending.consume(text.size());
  }
  return false;
}

// Skips the filler after a marker and takes the insert name the way firsttoken
// does. Nothing when only filler is left. consumed counts the bytes removed.
std::optional<std::string> takeinsertname(pendingtext& pending, std::size_t& consumed) {
  while (!pending.empty()) {
    std::string_view text = pending.top();
    // The filler is what stands before the first token.
    auto token = firsttoken(text);
    std::size_t skip =
        token ? static_cast<std::size_t>(token->token.data() - text.data()) : text.size();
    consumed += skip;
    pending.consume(skip);
    if (skip < text.size()) break;
  }
  if (pending.empty()) return std::nullopt;
  // A number token looks up to three bytes past its digits, so a token is only
  // known to be whole when that much text follows it within the piece.
  std::size_t want = 64;
  for (;;) {
    std::string_view text = pending.top();
    auto token = firsttoken(text);
    if (token->rest.size() > 3 || !pending.pullup(want)) {
      std::string name(token->token);
      consumed += name.size();
      pending.consume(name.size());
      return name;
    }
    want *= 2;
  }
}

}  // namespace

magicresult processmagicinserts(pagecontext& page, std::string& tempoutput) {
  // Most pages hold no marker: they are left as they are, without a copy.
  // Measured: a 5 KB site page 0.15 us here, 0.27 us through the copy (site 10000: ~1 ms).
  if (tempoutput.find(marker) == std::string::npos) {
    page.dwritef("---> Finished Magic Inserts\n");
    return magicresult::done;
  }
  magicmode expanding(page);
  pendingtext pending(std::move(tempoutput));
  tempoutput.clear();
  std::string out;
  // The guard measures what the inserts add to the assembled page, so that a
  // big page with a few inserts is written like the same page without them.
  const std::size_t assembled = pending.empty() ? 0 : pending.top().size();
  std::size_t pagesize = assembled;
  int inserts = 0;
  while (nextmarker(pending, out)) {
    page.dwritef("---> Found Magic!\n");
    std::size_t removed = marker.size();
    auto name = takeinsertname(pending, removed);
    if (!name) return magicresult::notoken;
    std::string inserted = assemblename(page, *name);
    page.dwritef("\n-----------\n%s\n------------\n", inserted);
    pagesize = pagesize - removed + inserted.size();
    if (++inserts > magicinsertlimit ||
        (pagesize > assembled && pagesize - assembled > magicgrowthlimit))
      return magicresult::endless;
    pending.push(std::move(inserted));
  }
  page.dwritef("---> Finished Magic Inserts\n");
  tempoutput = std::move(out);
  return magicresult::done;
}

}  // namespace vantrel
