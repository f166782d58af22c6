/*
 * Keeps a profile file as a list of sections of raw lines, the first one being the nameless
 * section for lines before any header, so that ContentText gives back every line it does not
 * change. Reads look only at this copy. Each write runs under Hold or Batch: the outermost Lock
 * takes the file lock and reloads, the change is applied to the text just read, and Flush rewrites
 * the whole file while the lock is still held, unless a Batch is open, in which case Flush only
 * marks the batch for Commit.
 */
#include "platform/core/tinifile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/core/class_errors.h"
#include "platform/core/file_bytes.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A value never spans lines: line breaks inside it would start new keys in the file.
std::string OneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The class library's integer conversion: [+|-] digits, or [+|-] ($|0x) hex digits (up to 32 bits,
// taken as a signed 32-bit pattern).
bool ParseInteger(const std::string& s, int& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigit(s[i]) : ((s[i] >= '0' && s[i] <= '9') ? s[i] - '0' : -1);
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // This is checked after every digit, so v cannot wrap: "4294967296" is refused here.
    if (v > 0xFFFFFFFFull) return false;
  }
  int64_t result;
  if (hex) {
    // Hex is read as a 32-bit pattern: "0xFFFFFFFF" gives -1 and "$80000000" gives INT32_MIN. A
    // leading '-' then negates it, so "-$80000000" becomes 2147483648 and is refused below.
    result = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negative) result = -result;
    if (result > INT32_MAX) return false;
  } else {
    result = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (result < INT32_MIN || result > INT32_MAX) return false;
  }
  out = static_cast<int>(result);
  return true;
}

bool ParseFloat(const std::string& s, double& out) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // std::from_chars accepts no leading '+', so one is skipped here; a lone "+", trailing text, inf
  // and nan all fail, and '.' is the separator whatever the locale.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  double v = 0;
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
  out = v;
  return true;
}
}  // namespace

TIniFile::TIniFile(const std::string& fileName) : fFileName(fileName) {
  // fSections must never be empty, because Parse appends to fSections.back().
  fSections.push_back(Section{});  // lines before the first header
  Reload();
}

bool TIniFile::Reload() {
  std::vector<uint8_t> bytes;
  // A read that fails with any errno other than ENOENT leaves the sections as they are; a missing
  // file leaves only the empty leading section.
  if (!tav::ReadFileBytes(fFileName, bytes, size_t(64) << 20) && errno != ENOENT) return false;
  fSections.clear();
  fSections.push_back(Section{});  // lines before the first header
  Parse(bytes);
  return true;
}

void TIniFile::Parse(const std::vector<uint8_t>& bytes) {
  size_t start = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
  const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  TStringList lines;
  lines.SetText(text);
  for (const auto& raw : lines.Items()) {
    const std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      const size_t close = t.find(']');
      Section s;
      // The name is what lies between '[' and the first ']', trimmed, so "[ Foo ] x" gives Foo; a
      // line with no ']' uses the rest of the line. Header lines are not stored, and ContentText
      // rebuilds them as "[name]".
      s.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      s.hasHeader = true;
      fSections.push_back(std::move(s));
      continue;
    }
    Line line;
    line.text = raw;
    const size_t eq = t.find('=');
    // A line counts as a key only when its trimmed text does not start with ';' and contains '='.
    // The key is the trimmed text before the first '=', so "=x" stays a plain line.
    if (!t.empty() && t[0] != ';' && eq != std::string::npos) {
      line.key = Trim(t.substr(0, eq));
      line.isEntry = !line.key.empty();
    }
    fSections.back().lines.push_back(std::move(line));
  }
}

std::string TIniFile::ContentText() const {
  std::string out;
  for (const auto& s : fSections) {
    if (s.hasHeader) out += "[" + s.name + "]\n";
    for (const auto& l : s.lines) out += l.text + "\n";
  }
  return out;
}

void TIniFile::Lock() {
  // Only the outermost Lock takes the file lock and reloads; nested calls just count, so a reload
  // never discards text changed under an outer lock.
  if (fLockDepth++ > 0) return;
  fLock.Lock(fFileName);
  // A file that exists but cannot be read keeps what was read before.
  Reload();
}

void TIniFile::Unlock() {
  if (fLockDepth > 0 && --fLockDepth == 0) fLock.Unlock();
}

void TIniFile::Flush() {
  if (fBatchDepth > 0) {
    fBatchChanged = true;
    return;
  }
  const std::string text = ContentText();
  if (!tav::WriteFileBytes(fFileName, text.data(), text.size(), &fLock))
    throw EIniFileException("Unable to write to " + fFileName);
}

TIniFile::Batch::Batch(TIniFile& ini) : fIni(&ini) {
  fIni->Lock();
  ++fIni->fBatchDepth;
}

TIniFile::Batch::~Batch() { End(); }

void TIniFile::Batch::End() {
  if (!fIni) return;
  // Leaving the outermost batch without Commit clears the mark, so its edits stay in memory until
  // some later write flushes the whole text.
  if (--fIni->fBatchDepth == 0) fIni->fBatchChanged = false;
  fIni->Unlock();
  fIni = nullptr;
}

void TIniFile::Batch::Commit() {
  if (!fIni) return;
  TIniFile* ini = fIni;
  fIni = nullptr;
  const bool write = ini->fBatchDepth == 1 && ini->fBatchChanged;
  // The depth is lowered before Flush, because otherwise Flush would see an open batch and only
  // set the mark again. A nested Commit writes nothing and leaves the mark for the outer batch.
  if (--ini->fBatchDepth == 0) ini->fBatchChanged = false;
  // The file is written while the batch's lock is still held; the batch ends either way.
  struct Unlocker {
    TIniFile* ini;
    ~Unlocker() { ini->Unlock(); }
  } unlocker{ini};
  if (write) ini->Flush();
}

void TIniFile::UpdateFile() {
  // The whole of this object's text, as it stands, without reading the file first.
  if (fLockDepth == 0) {
    // With no lock held, this takes a lock for this call only and does not reload, so keys that
    // another copy wrote since the last read are replaced by this object's text.
    tav::FileLock lock;
    lock.Lock(fFileName);
    const std::string text = ContentText();
    if (!tav::WriteFileBytes(fFileName, text.data(), text.size(), &lock))
      throw EIniFileException("Unable to write to " + fFileName);
    return;
  }
  Flush();
}

const TIniFile::Section* TIniFile::FindSection(const std::string& name) const {
  // The first header with the name wins, and later duplicates are invisible to reads and writes.
  for (const auto& s : fSections)
    if (s.hasHeader && SameName(s.name, name)) return &s;
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(const std::string& name) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

const TIniFile::Line* TIniFile::FindEntry(const Section& s, const std::string& ident) const {
  const std::string key = Trim(ident);
  for (const auto& l : s.lines)
    if (l.isEntry && SameName(l.key, key)) return &l;
  return nullptr;
}

bool TIniFile::RawValue(const std::string& section, const std::string& ident, std::string& value) const {
  const Section* s = FindSection(Trim(section));
  const Line* l = s ? FindEntry(*s, ident) : nullptr;
  if (!l) return false;
  std::string v = Trim(l->text.substr(l->text.find('=') + 1));
  // Only one pair of matching quotes is removed: "  'a b'  " gives a b, while a value with an
  // unmatched or lone quote keeps it.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  value = std::move(v);
  return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
  std::string v;
  return RawValue(section, ident, v) ? v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  std::string v;
  int result = def;
  if (RawValue(section, ident, v) && ParseInteger(v, result)) return result;
  return def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  // Because this goes through ReadInteger, "true" gives def, and any nonzero integer, "$10"
  // included, counts as true.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
  std::string v;
  double result = def;
  if (RawValue(section, ident, v) && ParseFloat(v, result)) return result;
  return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  const std::string secName = OneLine(Trim(section));
  const std::string key = OneLine(Trim(ident));
  // A blank key is ignored without touching the file. Line breaks in the names and the value
  // become spaces, so one write stays one line.
  if (key.empty()) return;
  // When this is the outermost lock, the Hold reloads before the lookup. The change then applies
  // to the current file, and s points into the freshly parsed sections.
  Hold hold(this);
  Section* s = FindSection(secName);
  if (!s) {
    Section fresh;
    fresh.name = secName;
    fresh.hasHeader = true;
    fSections.push_back(std::move(fresh));
    s = &fSections.back();
  }
  Line line;
  line.text = key + "=" + OneLine(value);
  line.key = key;
  line.isEntry = true;
  if (Line* existing = const_cast<Line*>(FindEntry(*s, key))) {
    *existing = std::move(line);
  } else {
    // After the section's last key, so trailing blank and comment lines stay behind it.
    size_t at = 0;
    for (size_t i = 0; i < s->lines.size(); ++i)
      if (s->lines[i].isEntry) at = i + 1;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }
  Flush();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, which ParseFloat accepts;
  // infinity or NaN is written as text that ReadFloat refuses.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteString(section, ident, std::string(buf, r.ptr));
}

bool TIniFile::SectionExists(const std::string& section) const {
  const Section* s = FindSection(Trim(section));
  if (!s) return false;
  for (const auto& l : s->lines)
    if (l.isEntry) return true;
  return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const Section* s = FindSection(Trim(section));
  return s && FindEntry(*s, ident);
}

void TIniFile::EraseSection(const std::string& section) {
  const std::string name = Trim(section);
  Hold hold(this);
  bool changed = false;
  // This walks backwards so that erasing index i does not shift the entries still to visit; every
  // section with the name is removed, lines and all.
  for (size_t i = fSections.size(); i-- > 0;) {
    if (fSections[i].hasHeader && SameName(fSections[i].name, name)) {
      fSections.erase(fSections.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  if (changed) Flush();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Hold hold(this);
  Section* s = FindSection(Trim(section));
  if (!s) return;
  const Line* l = FindEntry(*s, ident);
  if (!l) return;
  s->lines.erase(s->lines.begin() + (l - s->lines.data()));
  Flush();
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
  keys.Clear();
  const Section* s = FindSection(Trim(section));
  if (!s) return;
  for (const auto& l : s->lines)
    if (l.isEntry) keys.Add(l.key);
}

void TIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const auto& s : fSections)
    if (s.hasHeader && sections.IndexOf(s.name) < 0) sections.Add(s.name);
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& lines) const {
  lines.Clear();
  const Section* s = FindSection(Trim(section));
  if (!s) return;
  for (const auto& l : s->lines) {
    if (!l.isEntry) continue;
    // The value is rebuilt trimmed, but unlike ReadString its quotes are kept.
    lines.Add(l.key + "=" + Trim(l.text.substr(l.text.find('=') + 1)));
  }
}
