#pragma once
// A list of UTF-8 texts with the class library's string-list behaviour: name=value lines,
// optional sorted insertion, case-insensitive comparison unless asked otherwise, and whole-text
// and file round trips.
#include <functional>
#include <string>
#include <vector>

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }

  // Appends (or, when sorted, inserts in order) and returns the index. A sorted list applies
  // Duplicates: dupIgnore returns the index of the existing text, dupError throws.
  int Add(const std::string& s);
  void AddStrings(const TStringList& other);
  // Not allowed on a sorted list (throws EStringListError).
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear() { fItems.clear(); }
  void Exchange(int a, int b);

  // Index checked: EStringListError "List index out of bounds (i)".
  const std::string& Strings(int index) const;
  void Put(int index, const std::string& s);
  const std::string& operator[](int index) const { return Strings(index); }

  // First index of a text equal to s under the list's comparison, or -1.
  int IndexOf(const std::string& s) const;
  // On a sorted list: binary search; true when found, index = position (or insertion point).
  bool Find(const std::string& s, int& index) const;

  // name=value lines. Names(i) is the part before the first separator ("" when there is none).
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(const std::string& name) const;
  // Value of the first line whose name matches; "" when none.
  std::string Values(const std::string& name) const;
  // An empty value deletes the line; otherwise replaces it or appends name=value.
  void SetValue(const std::string& name, const std::string& value);
  char NameValueSeparator() const { return fSeparator; }
  void SetNameValueSeparator(char c) { fSeparator = c; }

  // Every line followed by a line break; setting splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(const std::string& text);

  // Files are UTF-8; a byte-order mark is skipped when reading.
  // Throws EFOpenError / EFCreateError on failure.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  bool Sorted() const { return fSorted; }
  // Turning sorting on sorts the list at once.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates d) { fDuplicates = d; }
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool cs);

  // Sorts by the list's comparison (not stable: equal texts end in no particular order).
  void Sort();
  // compare(list, i, j) < 0 when item i goes before item j.
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  // Comparison used by IndexOf, Find and Sort: <0, 0, >0.
  int CompareStrings(const std::string& a, const std::string& b) const;

  const std::vector<std::string>& Items() const { return fItems; }

 private:
  void CheckIndex(int index) const;

  std::vector<std::string> fItems;
  bool fSorted = false;
  bool fCaseSensitive = false;
  TDuplicates fDuplicates = TDuplicates::dupIgnore;
  char fSeparator = '=';
};
