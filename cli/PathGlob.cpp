#include "PathGlob.h"

namespace zelkdb::cli {
namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence becomes
// 0x110000 + the byte, above every code point, so that it matches only
// itself.
void codePoints(const std::string& text, std::vector<std::uint32_t>& out) {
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

constexpr std::uint32_t kSlash = '/';

}  // namespace

PathGlob::PathGlob(const std::string& pattern) {
  wholePath_ = pattern.find('/') != std::string::npos;
  std::string text = pattern;
  while (!text.empty() && text.front() == '/') text.erase(text.begin());
  while (!text.empty() && text.back() == '/') text.pop_back();
  codePoints(text, pattern_);
}

bool PathGlob::matches(const std::string& path) const {
  if (wholePath_) {
    codePoints(path, text_);
  } else {
    const std::size_t cut = path.find_last_of('/');
    codePoints(cut == std::string::npos ? path : path.substr(cut + 1), text_);
  }
  failed_.assign((pattern_.size() + 1) * (text_.size() + 1), 0);
  return matchFrom(0, 0);
}

// Whether the class at p (just after its "[") holds c; moves p past the
// closing "]". A "[" without one is the character "[" itself, which the
// caller handles before calling.
bool PathGlob::classMatches(std::size_t& p, std::uint32_t c) const {
  bool negated = false;
  if (p < pattern_.size() && (pattern_[p] == '!' || pattern_[p] == '^')) {
    negated = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  while (p < pattern_.size() && (first || pattern_[p] != ']')) {
    first = false;
    std::uint32_t low = pattern_[p];
    if (low == '\\' && p + 1 < pattern_.size()) low = pattern_[++p];
    std::uint32_t high = low;
    if (p + 2 < pattern_.size() && pattern_[p + 1] == '-' && pattern_[p + 2] != ']') {
      high = pattern_[p + 2];
      if (high == '\\' && p + 3 < pattern_.size()) high = pattern_[++p + 2];
      p += 2;
    }
    if (low <= c && c <= high) found = true;
    ++p;
  }
  ++p;  // the "]"
  return found != negated && c != kSlash;
}

// Whether pattern_[p..] matches text_[t..]. Memoised failures keep stars
// from trying the same split twice.
bool PathGlob::matchFrom(std::size_t p, std::size_t t) const {
  const std::size_t width = text_.size() + 1;
  const std::size_t entry = p * width + t;
  while (true) {
    if (failed_[p * width + t]) return false;
    if (p == pattern_.size()) {
      if (t == text_.size()) return true;
      break;
    }
    const std::uint32_t pc = pattern_[p];
    if (pc == '*') {
      const bool doubled = p + 1 < pattern_.size() && pattern_[p + 1] == '*';
      std::size_t next = doubled ? p + 2 : p + 1;
      if (doubled) {
        while (next < pattern_.size() && pattern_[next] == '*') ++next;
        // "**/" also matches no folder at all.
        if (next < pattern_.size() && pattern_[next] == kSlash && matchFrom(next + 1, t)) {
          return true;
        }
      }
      for (std::size_t k = t;; ++k) {
        if (matchFrom(next, k)) return true;
        if (k == text_.size() || (!doubled && text_[k] == kSlash)) break;
      }
      break;
    }
    if (t == text_.size()) break;
    const std::uint32_t c = text_[t];
    if (pc == '?') {
      if (c == kSlash) break;
      ++p;
      ++t;
      continue;
    }
    if (pc == '[') {
      // A class needs its "]"; without one the "[" is literal.
      std::size_t close = p + 1;
      if (close < pattern_.size() && (pattern_[close] == '!' || pattern_[close] == '^')) ++close;
      if (close < pattern_.size()) ++close;  // a "]" first is part of the class
      while (close < pattern_.size() && pattern_[close] != ']') ++close;
      if (close < pattern_.size()) {
        std::size_t q = p + 1;
        if (!classMatches(q, c)) break;
        p = q;
        ++t;
        continue;
      }
    }
    std::uint32_t literal = pc;
    if (pc == '\\' && p + 1 < pattern_.size()) literal = pattern_[++p];
    if (literal != c) break;
    ++p;
    ++t;
  }
  failed_[entry] = 1;
  return false;
}

}  // namespace zelkdb::cli
