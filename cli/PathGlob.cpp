#include "PathGlob.h"

namespace zelkdb::cli {
namespace {

constexpr std::uint32_t kSlash = '/';

// Code points of UTF-8 text; a byte that starts no valid sequence becomes
// 0x110000 + the byte, above every code point, so that it matches only
// itself.
void codePoints(std::string_view text, std::vector<std::uint32_t>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    std::size_t len = 0;
    std::uint32_t c = 0;
    std::uint32_t min = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
      min = 0x10000;
    }
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(0x110000 + b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
}

}  // namespace

// One match of the glob against one text: the states (token, character)
// already known to fail, so that no star tries the same split twice.
class PathGlob::Matcher {
 public:
  Matcher(const PathGlob& glob, const std::vector<std::uint32_t>& text,
          std::vector<std::uint8_t>& failed)
      : glob_(glob), text_(text), failed_(failed) {
    failed_.assign((glob.tokens_.size() + 1) * (text.size() + 1), 0);
  }

  bool from(std::size_t p, std::size_t t) {
    const std::size_t width = text_.size() + 1;
    const std::size_t entry = p * width + t;
    if (!failed_[entry] && step(p, t)) return true;
    failed_[entry] = 1;
    return false;
  }

 private:
  // Single characters are matched in a loop; each star-like token tries its
  // spans through from(), whose failures are remembered.
  bool step(std::size_t p, std::size_t t) {
    const std::vector<Token>& tokens = glob_.tokens_;
    const std::size_t end = text_.size();
    for (; p < tokens.size(); ++p, ++t) {
      const Token& token = tokens[p];
      switch (token.kind) {
        case Kind::kStar:
          for (std::size_t k = t;; ++k) {
            if (from(p + 1, k)) return true;
            if (k == end || text_[k] == kSlash) return false;
          }
        case Kind::kAnyDirs:
          for (std::size_t k = t;;) {
            if (from(p + 1, k)) return true;
            while (k < end && text_[k] != kSlash) ++k;
            if (k == end) return false;
            ++k;
          }
        case Kind::kRest:
          for (std::size_t k = t + token.value; k <= end; ++k) {
            if (from(p + 1, k)) return true;
          }
          return false;
        case Kind::kAny:
          if (t == end || text_[t] == kSlash) return false;
          break;
        case Kind::kClass:
          if (t == end || text_[t] == kSlash || !glob_.classHolds(token, text_[t])) return false;
          break;
        case Kind::kChar:
          if (t == end || text_[t] != token.value) return false;
          break;
      }
    }
    return t == end;
  }

  const PathGlob& glob_;
  const std::vector<std::uint32_t>& text_;
  std::vector<std::uint8_t>& failed_;
};

PathGlob::PathGlob(std::string_view pattern, Anchoring anchoring) {
  if (anchoring == Anchoring::kFind) {
    wholePath_ = pattern.find('/') != std::string_view::npos;
    while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  } else {
    if (pattern.size() > 1 && pattern.back() == '/') {
      foldersOnly_ = true;
      while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
    }
    wholePath_ = pattern.find('/') != std::string_view::npos;
  }
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  std::vector<std::uint32_t> p;
  codePoints(pattern, p);
  compile(p);
}

void PathGlob::compile(const std::vector<std::uint32_t>& p) {
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t c = p[i];
    if (c == '*') {
      std::size_t run = i;
      while (run < n && p[run] == '*') ++run;
      const bool atComponentStart =
          tokens_.empty() || tokens_.back().kind == Kind::kAnyDirs ||
          (tokens_.back().kind == Kind::kChar && tokens_.back().value == kSlash);
      const bool wholeComponent =
          run - i == 2 && atComponentStart && (run == n || p[run] == kSlash);
      if (!wholeComponent) {
        // Runs of stars are one star.
        if (tokens_.empty() || tokens_.back().kind != Kind::kStar) {
          tokens_.push_back({Kind::kStar, false, 0, 0});
        }
        i = run;
      } else if (run == n) {
        // "**" alone may match nothing; after a "/" it needs a component.
        tokens_.push_back({Kind::kRest, false, tokens_.empty() ? 0u : 1u, 0});
        i = run;
      } else {
        tokens_.push_back({Kind::kAnyDirs, false, 0, 0});
        i = run + 1;  // the "/" belongs to the token
      }
    } else if (c == '?') {
      tokens_.push_back({Kind::kAny, false, 0, 0});
      ++i;
    } else if (c == '[') {
      i = compileClass(p, i);
    } else {
      std::uint32_t literal = c;
      if (c == '\\' && i + 1 < n) literal = p[++i];
      tokens_.push_back({Kind::kChar, false, literal, 0});
      ++i;
    }
  }
}

// Compiles the class whose "[" is at p[open]; returns the index after it. A
// "[" without its "]" becomes the character "[".
std::size_t PathGlob::compileClass(const std::vector<std::uint32_t>& p, std::size_t open) {
  const std::size_t n = p.size();
  std::size_t first = open + 1;
  const bool negated = first < n && (p[first] == '!' || p[first] == '^');
  if (negated) ++first;
  std::size_t close = first;
  for (bool member = true; close < n && (member || p[close] != ']'); ++close) {
    member = false;
    if (p[close] == '\\' && close + 1 < n) ++close;
  }
  if (close >= n) {
    openClass_ = true;
    tokens_.push_back({Kind::kChar, false, '[', 0});
    return open + 1;
  }
  Token token{Kind::kClass, negated, static_cast<std::uint32_t>(ranges_.size()), 0};
  for (std::size_t q = first; q < close;) {
    std::uint32_t low = p[q];
    if (low == '\\' && q + 1 < close) low = p[++q];
    ++q;
    std::uint32_t high = low;
    if (q + 1 < close && p[q] == '-') {
      high = p[++q];
      if (high == '\\' && q + 1 < close) high = p[++q];
      ++q;
    }
    ranges_.push_back({low, high});
    ++token.count;
  }
  tokens_.push_back(token);
  return close + 1;
}

bool PathGlob::classHolds(const Token& token, std::uint32_t c) const {
  bool found = false;
  for (std::uint32_t r = token.value; r < token.value + token.count && !found; ++r) {
    found = ranges_[r].low <= c && c <= ranges_[r].high;
  }
  return found != token.negated;
}

bool PathGlob::matches(std::string_view path) const {
  // Scratch per thread, reused, so that matching a million paths allocates
  // nothing after the first few.
  thread_local std::vector<std::uint32_t> text;
  thread_local std::vector<std::uint8_t> failed;
  if (wholePath_) {
    codePoints(path, text);
  } else {
    const std::size_t cut = path.find_last_of('/');
    codePoints(cut == std::string_view::npos ? path : path.substr(cut + 1), text);
  }
  return Matcher(*this, text, failed).from(0, 0);
}

}  // namespace zelkdb::cli
