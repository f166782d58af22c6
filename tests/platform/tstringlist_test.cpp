/*
 * Exercises TStringList: name=value lookups, sorted insertion under a duplicate policy,
 * index-checked access, text splitting and file load and save. Each test builds its own lists, so
 * nothing is shared between tests. Misuse of indexes or of a sorted list throws EStringListError,
 * and failed file access throws EFOpenError or EFCreateError. The file test works in a fresh
 * temporary folder.
 */
#include "platform/core/tstringlist.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/class_errors.h"
#include "tests/common/testdata.h"

// A name is the text before the first '=' and the value is everything after it, so a line without
// '=' has an empty name and "=orphan" has an empty name with the value "orphan".
TEST(TStringList, NamesAndValues) {
  TStringList l;
  l.Add("Make=LEICA");
  l.Add("plain line");
  l.Add("Model=M10=Monochrom");  // the value keeps later separators
  l.Add("=orphan");
  EXPECT_EQ(l.Names(0), "Make");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.Values("model"), "M10=Monochrom");  // names compare without case
  EXPECT_EQ(l.ValueFromIndex(3), "orphan");
  EXPECT_EQ(l.Values("absent"), "");
  EXPECT_EQ(l.IndexOfName("MAKE"), 0);

  l.SetValue("Make", "SONY");
  EXPECT_EQ(l[0], "Make=SONY");
  l.SetValue("Lens", "50mm");
  EXPECT_EQ(l[4], "Lens=50mm");
  l.SetValue("Make", "");  // an empty value removes the line
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.IndexOfName("Make"), -1);

  // Once the list is case-sensitive, a name that differs only in case is no longer found.
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOfName("model"), -1);
  EXPECT_EQ(l.IndexOf("plain line"), 0);
}

TEST(TStringList, SortedInsertionAndDuplicates) {
  TStringList l;
  for (const char* s : {"delta", "Alpha", "charlie", "bravo"}) l.Add(s);
  l.Sort();
  EXPECT_EQ(l.Text(), "Alpha\nbravo\ncharlie\ndelta\n");  // case-insensitive by default

  TStringList sorted;
  sorted.SetSorted(true);
  // Add on a sorted list returns the slot it used: "m" goes to 0, "c" goes before it at 0, "x"
  // goes after both at 2, and "M" matches "m" without case, giving 1 in c, m, x.
  EXPECT_EQ(sorted.Add("m"), 0);
  EXPECT_EQ(sorted.Add("c"), 0);
  EXPECT_EQ(sorted.Add("x"), 2);
  EXPECT_EQ(sorted.Add("M"), 1);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(sorted.Count(), 3);
  EXPECT_EQ(sorted.IndexOf("X"), 2);
  sorted.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(sorted.Add("c"), EStringListError);
  sorted.SetDuplicates(TDuplicates::dupAccept);
  sorted.Add("c");
  EXPECT_EQ(sorted.Count(), 4);
  // A sorted list refuses both inserting and replacing at a chosen index.
  EXPECT_THROW(sorted.Insert(0, "a"), EStringListError);
  EXPECT_THROW(sorted.Put(0, "a"), EStringListError);
}

// Reading or deleting needs an index from 0 to Count-1, while Insert also accepts Count, which
// appends.
TEST(TStringList, IndexChecksThrow) {
  TStringList l;
  l.Add("a");
  EXPECT_THROW(l.Strings(1), EStringListError);
  EXPECT_THROW(l.Strings(-1), EStringListError);
  EXPECT_THROW(l.Delete(5), EStringListError);
  EXPECT_THROW(l.Names(2), EStringListError);
  EXPECT_NO_THROW(l.Insert(1, "b"));
  EXPECT_EQ(l[1], "b");
}

TEST(TStringList, TextSplitsEveryLineBreakAndFilesRoundTrip) {
  TStringList l;
  // "\r\n", a lone "\r" and "\n" each end one line, the empty line between "three" and "five"
  // stays as "", and the last unterminated line is kept, which gives 5 items.
  l.SetText("one\r\ntwo\rthree\n\nfive");
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l[2], "three");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "five");
  // A trailing line break adds no empty item.
  l.SetText("end\n");
  EXPECT_EQ(l.Count(), 1);

  const std::string dir = tavtest::MakeTempDir("sl");
  TStringList out;
  out.Add("Ünïcode=ok");
  out.Add("");
  out.Add("x");
  out.SaveToFile(dir + "/list.txt");
  // The file starts with a UTF-8 byte order mark and ends in CRLF, and the load must drop both for
  // the name "key" to match with the value "v".
  std::ofstream(dir + "/bom.txt", std::ios::binary) << "\xEF\xBB\xBFkey=v\r\n";
  TStringList in;
  in.LoadFromFile(dir + "/list.txt");
  EXPECT_EQ(in.Items(), out.Items());
  in.LoadFromFile(dir + "/bom.txt");
  EXPECT_EQ(in.Values("key"), "v");
  EXPECT_THROW(in.LoadFromFile(dir + "/missing.txt"), EFOpenError);
  // A folder fails to open just as a missing file does.
  EXPECT_THROW(in.LoadFromFile(dir), EFOpenError);
  // A path below an existing file cannot be created.
  EXPECT_THROW(out.SaveToFile(dir + "/list.txt/below"), EFCreateError);
}

TEST(TStringList, CustomSortSeesOriginalPositions) {
  TStringList l;
  for (const char* s : {"3", "10", "2"}) l.Add(s);
  // The comparator gets the list and two indexes and returns a negative, zero or positive result;
  // comparing as numbers puts "10" after "3", which text order would not.
  l.CustomSort([](const TStringList& list, int a, int b) { return std::stoi(list[a]) - std::stoi(list[b]); });
  EXPECT_EQ(l.Text(), "2\n3\n10\n");
}
