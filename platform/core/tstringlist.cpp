/*
 * TStringList keeps its texts in one vector, and every search, sort and name lookup compares them
 * through CompareStrings, which folds only the ASCII letters A to Z when the list is
 * case-insensitive, so multi-byte UTF-8 characters always compare byte by byte. A sorted list
 * stays in order because Add inserts at the lower-bound position Find computes, and Insert and Put
 * throw on it. Text and SetText turn the list into LF-ended lines and back, and the file calls go
 * through them. The name=value calls split a line at its first separator.
 */
#include "platform/core/tstringlist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/core/class_errors.h"
#include "platform/core/file_bytes.h"

namespace {
unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Compares unsigned bytes; a string that is a prefix of the other sorts first ("ab" before "abc").
// Folding goes to lower case, so "_x" sorts after "Bx" case-sensitively (0x5F > 0x42) but before
// it case-insensitively (0x5F < 0x62).
int CompareBytes(const std::string& a, const std::string& b, bool caseSensitive) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (!caseSensitive) {
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

constexpr char kLineBreak = '\n';
}  // namespace

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return CompareBytes(a, b, fCaseSensitive);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// An unsorted list appends without any duplicate check. A sorted one inserts at Find's lower
// bound; with dupAccept a repeated text goes before its equal texts. Example: ["a","c"], Add("b"):
// Find fails at 1, "b" is inserted there and 1 is returned.
int TStringList::Add(const std::string& s) {
  if (!fSorted) {
    fItems.push_back(s);
    return Count() - 1;
  }
  int at = 0;
  if (Find(s, at)) {
    if (fDuplicates == TDuplicates::dupIgnore) return at;
    if (fDuplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
  }
  fItems.insert(fItems.begin() + at, s);
  return at;
}

// Each text passes through this list's Add, so this list's sorting and duplicate rules apply, not
// other's.
void TStringList::AddStrings(const TStringList& other) {
  for (const auto& s : other.fItems) Add(s);
}

void TStringList::Insert(int index, const std::string& s) {
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  // Unlike CheckIndex, index == Count() is accepted and appends.
  if (index < 0 || index > Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  fItems.insert(fItems.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  fItems.erase(fItems.begin() + index);
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(fItems[a], fItems[b]);
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return fItems[index];
}

void TStringList::Put(int index, const std::string& s) {
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  fItems[index] = s;
}

// On a sorted list Find returns the lower bound, so the first of several equal texts is found, as
// in the linear scan.
int TStringList::IndexOf(const std::string& s) const {
  if (fSorted) {
    int at = 0;
    return Find(s, at) ? at : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(fItems[i], s) == 0) return i;
  return -1;
}

// The list must be in CompareStrings order. Example: ["a","c","e"], s = "d": mid 1 gives lo = 2,
// mid 2 gives hi = 2, so index = 2 and the result is false.
bool TStringList::Find(const std::string& s, int& index) const {
  // Lower bound: the first position whose text is not less than s.
  int lo = 0;
  int hi = Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(fItems[mid], s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < Count() && CompareStrings(fItems[lo], s) == 0;
}

// Splits at the first separator: "a=b=c" gives name "a" and value "b=c". A line without a
// separator gives "" for both.
std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const size_t p = s.find(fSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const size_t p = s.find(fSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// This is always a linear scan, even when sorted, since the list is ordered by whole lines and not
// by names. Lines without a separator never match, not even an empty name.
int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = fItems[i];
    const size_t p = s.find(fSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value deletes only the first matching line. A new line goes through Add, so a sorted
// list places it in order.
void TStringList::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string line = name + fSeparator + value;
  if (i < 0)
    Add(line);
  else
    fItems[i] = line;  // a sorted list may lose its order here, as the class library's does
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : fItems) {
    out += s;
    out += kLineBreak;
  }
  return out;
}

// The list is cleared first, and each line then goes through Add, so a sorted list orders the
// lines and dupIgnore drops repeats. CR LF counts as one break. "a\r\n\nb" gives "a", "", "b". A
// final break adds no empty line, but text after the last break is kept.
void TStringList::SetText(const std::string& text) {
  fItems.clear();
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  for (auto& l : lines) Add(l);
}

void TStringList::LoadFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!tav::ReadFileBytes(path, bytes))
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  size_t skip = 0;
  // Skips a UTF-8 byte-order mark.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) skip = 3;
  SetText(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()));
}

void TStringList::SaveToFile(const std::string& path) const {
  const std::string text = Text();
  if (!tav::WriteFileBytes(path, text.data(), text.size()))
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
}

// Turning sorting off keeps the current order.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !fSorted) {
    fSorted = true;
    Sort();
  }
  fSorted = sorted;
}

// Re-sorts, since an order under the old comparison can break Find's binary search under the new
// one.
void TStringList::SetCaseSensitive(bool cs) {
  if (cs == fCaseSensitive) return;
  fCaseSensitive = cs;
  if (fSorted) Sort();
}

void TStringList::Sort() {
  std::sort(fItems.begin(), fItems.end(),
            [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
}

// compare gets indices into fItems, which stays untouched while std::sort runs. The texts are
// moved into the new order only afterwards.
void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Sort an index permutation so the comparison sees the items at their original positions.
  std::vector<int> order(fItems.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<std::string> sorted;
  sorted.reserve(fItems.size());
  for (int i : order) sorted.push_back(std::move(fItems[i]));
  fItems = std::move(sorted);
}
