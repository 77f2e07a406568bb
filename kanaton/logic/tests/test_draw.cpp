// The draws of an exercise: random kana in groups of five, and a random
// phrase line of the phrase file, which passes over comments and empty lines
// and gives up when there is no phrase within reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kanaton/exercise.h"
#include "kanaton/sendtext.h"
#include "vcl/codepage.h"
#include "vcl/random.h"
#include "vcl/testing/files.h"
#include "vcl/testing/text.h"

using kanaton::DrawPhrase;
using kanaton::DrawRandomKana;

namespace {

using vcl::testing::Sjis;

// The kana set of the settings dialog's start ticks: every box but ヰ, ヱ
// and the five signs.
const std::u16string kDefaultKana =
    u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";

// The two-byte characters of a CP932 text that holds only such characters.
std::vector<std::string> Pairs(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(text.substr(i, 2));
  return out;
}

class RandomKanaDraw : public ::testing::Test {
 protected:
  void SetUp() override { vcl::RandSeed(12345); }
};

TEST_F(RandomKanaDraw, GroupsOfFive) {
  const std::string kanaSet = Sjis(kDefaultKana);
  ASSERT_EQ(kanaSet.size(), 92u);
  std::set<std::string> kana;
  for (const std::string& k : Pairs(kanaSet)) kana.insert(k);

  const struct {
    int count;
    int characters;  // kana and group spaces
  } cases[] = {{5, 5}, {10, 11}, {20, 23}, {25, 29}, {950, 1139}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string text = DrawRandomKana(kanaSet, c.count);
    ASSERT_EQ(text.size(), static_cast<std::size_t>(c.characters) * 2);
    EXPECT_EQ(kanaton::PracticeLengthOf(text), c.characters);
    const auto chars = Pairs(text);
    for (int i = 0; i < c.characters; ++i) {
      // Every sixth character is the group space; the rest are kana of the set.
      if (i % 6 == 5) {
        EXPECT_EQ(chars[i], kanaton::kGroupSpace) << i;
      } else {
        EXPECT_EQ(kana.count(chars[i]), 1u) << i;
      }
    }
    // A random-kana exercise never sends "?".
    EXPECT_EQ(kanaton::BuildSendText(text, kanaton::PracticeLengthOf(text), false).find('?'), std::string::npos);
  }
}

TEST_F(RandomKanaDraw, EveryKanaOfTheSetCanBeDrawn) {
  // 46 kana, 4750 draws: each is missing by chance with odds of about 1e-44.
  std::map<std::string, int> seen;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& c : Pairs(DrawRandomKana(Sjis(kDefaultKana), 950))) ++seen[c];
  }
  seen.erase(std::string(kanaton::kGroupSpace));
  EXPECT_EQ(seen.size(), 46u);
  for (const auto& [kana, times] : seen) {
    EXPECT_GT(times, 40) << vcl::AnsiToQString(kana).toStdString();
    EXPECT_LT(times, 200) << vcl::AnsiToQString(kana).toStdString();
  }
}

TEST_F(RandomKanaDraw, SmallAndEmptySets) {
  // One box ticked: every kana is that one.
  EXPECT_EQ(DrawRandomKana(Sjis(u"ヰ"), 12), Sjis(u"ヰヰヰヰヰ\u3000ヰヰヰヰヰ\u3000ヰヰ"));
  // No box ticked: the group spaces alone.
  EXPECT_EQ(DrawRandomKana("", 20), Sjis(u"\u3000\u3000\u3000"));
  EXPECT_EQ(kanaton::PracticeLengthOf(DrawRandomKana("", 20)), 3);
  EXPECT_EQ(DrawRandomKana("", 5), "");
  EXPECT_EQ(DrawRandomKana("", 950).size(), 189u * 2);
  EXPECT_EQ(DrawRandomKana(Sjis(kDefaultKana), 0), "");
}

// A folder of its own for each test, removed afterwards.
class PhraseDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::RandSeed(4711);
  }

  std::string Write(const std::string& bytes, const std::string& name = "phrases.ktp") {
    return folder_.Write(name, bytes);
  }

  // How often each text comes out of `draws` phrase draws.
  std::map<std::string, int> Tally(const std::string& path, int lineCount, int draws = 200) {
    std::map<std::string, int> tally;
    for (int i = 0; i < draws; ++i) {
      std::string practice;
      DrawPhrase(path, lineCount, practice);
      ++tally[practice];
    }
    return tally;
  }

  vcl::testing::TempDir folder_{"kanaton-draw"};
  const std::filesystem::path dir_{folder_.Path()};
};

TEST_F(PhraseDraw, DrawsOnlyPhrasesWithinTheLineCount) {
  const std::string path = Write(";comment\r\n" + Sjis(u"アイウ") + "\r\n" + Sjis(u"カキク") + "\r\n" + Sjis(u"サシス") + "\r\n");
  // LineCount 3 reaches the first three lines: the comment is passed over.
  const auto tally = Tally(path, 3);
  ASSERT_EQ(tally.size(), 2u);
  EXPECT_GT(tally.at(Sjis(u"アイウ")), 50);
  EXPECT_GT(tally.at(Sjis(u"カキク")), 50);

  // LineCount 1 and 0 reach line 0 only.
  const std::string first = Write(Sjis(u"アイウ") + "\r\n" + Sjis(u"カキク") + "\r\n", "first.ktp");
  EXPECT_EQ(Tally(first, 1, 20), (std::map<std::string, int>{{Sjis(u"アイウ"), 20}}));
  EXPECT_EQ(Tally(first, 0, 20), (std::map<std::string, int>{{Sjis(u"アイウ"), 20}}));
}

TEST_F(PhraseDraw, OnlyTheFirstByteMakesAComment) {
  // A blank or a full-width semicolon in front is a phrase.
  const std::string blank = " ;" + Sjis(u"アイ");
  const std::string wide = Sjis(u"；アイ");
  const std::string path = Write(";\r\n" + blank + "\r\n" + wide + "\r\n");
  const auto tally = Tally(path, 3);
  EXPECT_EQ(tally.size(), 2u);
  EXPECT_EQ(tally.count(blank), 1u);
  EXPECT_EQ(tally.count(wide), 1u);
}

TEST_F(PhraseDraw, EmptyLinesArePassedOver) {
  const std::string path = Write("\r\n\n" + Sjis(u"アイ") + "\r\r");
  EXPECT_EQ(Tally(path, 4, 50), (std::map<std::string, int>{{Sjis(u"アイ"), 50}}));
}

TEST_F(PhraseDraw, LettersAndKana) {
  // Seven bytes: PracticeLength 3, and only the letters are sent.
  const std::string line = "ABC" + Sjis(u"アイ");
  std::string practice;
  DrawPhrase(Write(line + "\r\n"), 1, practice);
  EXPECT_EQ(practice, line);
  EXPECT_EQ(kanaton::PracticeLengthOf(practice), 3);
  EXPECT_EQ(kanaton::BuildSendText(practice, 3, false), "???");

  DrawPhrase(Write("A\r\n", "one.ktp"), 1, practice);
  EXPECT_EQ(practice, "A");
  EXPECT_EQ(kanaton::PracticeLengthOf(practice), 0);
}

TEST_F(PhraseDraw, NoPhraseWithinReachGivesUp) {
  const struct {
    const char* name;
    std::string bytes;
    int lineCount;
  } cases[] = {
      {"all comments", ";a\r\n;b\r\n;c\r\n", 3},
      {"comments and empty lines", ";a\r\n\r\n;c\r\n\r\n", 4},
      {"one empty line", "\r\n", 1},
      {"line 0 a comment, count 0", ";a\r\nphrase\r\n", 0},
      {"the phrase beyond the count", ";a\r\n\r\nphrase\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.bytes);
    std::string practice = "before";
    try {
      DrawPhrase(path, c.lineCount, practice);
      ADD_FAILURE() << "drew " << practice;
    } catch (const kanaton::ENoPhrase& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find("定型文がありません"), std::string::npos) << message;
    }
  }
}

TEST_F(PhraseDraw, FileAndIndexErrorsPassThrough) {
  // A missing file: the list's open error; the practice text is untouched.
  std::string practice = "kept";
  EXPECT_THROW(DrawPhrase((dir_ / "missing.ktp").string(), 3, practice), vcl::EFOpenError);
  EXPECT_EQ(practice, "kept");

  // An empty file, or one that has fewer lines than counted: the index is
  // out of range sooner or later.
  EXPECT_THROW(DrawPhrase(Write("", "empty.ktp"), 0, practice), vcl::EListError);
  EXPECT_THROW(DrawPhrase(Write(";a\r\n;b\r\n", "short.ktp"), 6, practice), vcl::EListError);

  // A phrase file that shrank to fewer lines than counted but still holds a
  // phrase: either the phrase or the list error, never a hang.
  const std::string shrunk = Write("phrase\r\n", "shrunk.ktp");
  for (int i = 0; i < 20; ++i) {
    practice.clear();
    try {
      DrawPhrase(shrunk, 2, practice);
      EXPECT_EQ(practice, "phrase");
    } catch (const vcl::EListError&) {
    }
  }
}

}  // namespace
