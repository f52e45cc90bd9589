// wakusen-host's string table and what FrameFile's results say: every message in both
// languages with the same placeholders, and every status with words of its own.
#include <gtest/gtest.h>

#include <set>

#include "host/frame_messages.h"
#include "host/messages.h"

namespace {

// The result is a set of digits, so order and repeats do not count: "%2 of %1, %1" gives 1 and 2.
// The bound is written i + 1 < size() because size() - 1 would wrap round on an empty text; a % at
// the very end has no digit after it and is passed over.
std::set<wchar_t> Placeholders(const std::wstring& text) {
  std::set<wchar_t> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9') found.insert(text[i + 1]);
  }
  return found;
}

// Each placeholder filled with itself, so that the table's own text comes back.
std::wstring Raw(bool japanese, int id) {
  // markers[0] is "%1" and markers[8] is "%9", so argument n puts %n back where it stood. An id
  // with no message is expected to come back empty.
  std::vector<std::wstring> markers;
  for (int n = 1; n <= 9; ++n) markers.push_back(L"%" + std::to_wstring(n));
  return TextIn(japanese, id, markers);
}

}  // namespace

TEST(HostMessages, EveryMessageInBothLanguagesWithTheSamePlaceholders) {
  int count = 0;
  // Ids 0 to 1199 are tried, gaps included; a message numbered 1200 or more is checked only if
  // this bound is raised.
  for (int id = 0; id < 1200; ++id) {
    std::wstring english = Raw(false, id), japanese = Raw(true, id);
    // A gap must be a gap in both languages. A message present in Japanese alone fails here,
    // before the continue below leaves it out of the count.
    EXPECT_EQ(english.empty(), japanese.empty()) << "message " << id;
    if (english.empty()) continue;
    ++count;
    EXPECT_EQ(Placeholders(english), Placeholders(japanese)) << "message " << id;
  }
  // Two empty texts agree, so a table that could not be loaded would pass every id above; the
  // count is what catches that.
  EXPECT_GT(count, 80);  // the table was found at all
}

TEST(HostMessages, EachFrameStatusSaysWhyWithThePathItConcerns) {
  // status | concerns the output rather than the input
  struct Case {
    FrameStatus status;
    bool aboutOutput;
  } cases[] = {
      {FrameStatus::InputNotFound, false},      {FrameStatus::InputIsFolder, false},
      {FrameStatus::InputAccessDenied, false},  {FrameStatus::InputOpenFailed, false},
      {FrameStatus::UnknownFormat, false},      {FrameStatus::DamagedImage, false},
      {FrameStatus::Unsupported, false},
      {FrameStatus::TooLarge, false},           {FrameStatus::WouldLose, true},
      {FrameStatus::OutOfMemory, false},        {FrameStatus::FilterFailed, false},
      {FrameStatus::UnknownOutputFormat, true}, {FrameStatus::OutputFolderMissing, true},
      {FrameStatus::OutputAccessDenied, true},  {FrameStatus::WriteFailed, true},
      {static_cast<FrameStatus>(999), false},  // a status added later
  };
  // The paths and the loss are the same for each status, so two equal texts mean shared wording,
  // and insert then returns false as its second value.
  std::set<std::wstring> texts;
  for (const Case& c : cases) {
    FrameResult result;
    result.status = c.status;
    result.losses.push_back(LossItem{Loss::Alpha, L"", L""});
    std::wstring text = FrameFailureText(result, L"IN.png", L"OUT.jpg");
    int status = static_cast<int>(c.status);
    // The two paths have no text in common, so finding one shows which file the message names. The
    // status cast from 999 must still name the input.
    EXPECT_NE(text.find(c.aboutOutput ? L"OUT.jpg" : L"IN.png"), std::wstring::npos) << "status " << status;
    EXPECT_TRUE(texts.insert(text).second) << "status " << status << " shares its text";
  }
}

TEST(HostMessages, RefusalListsTheLossesAndWarningsAreOneLineEach) {
  FrameResult result;
  result.status = FrameStatus::WouldLose;
  result.pages = 3;
  result.losses = {{Loss::Alpha, L"", L""}, {Loss::Pages, L"", L""}, {Loss::Metadata, L"EXIF", L""},
                   {static_cast<Loss>(77), L"X", L""}};
  std::wstring refusal = FrameFailureText(result, L"in.tif", L"out.jpg");
  std::vector<std::wstring> warnings = FrameWarnings(result, L"out.jpg");
  // The loop below indexes warnings by the position of the loss, so a different count has to stop
  // the test here.
  ASSERT_EQ(warnings.size(), result.losses.size());
  for (size_t i = 0; i < result.losses.size(); ++i) {
    std::wstring loss = LossText(result.losses[i], result.pages);
    // find returns 0 for an empty string, so without this check a loss with no wording would pass
    // the two searches that follow.
    EXPECT_FALSE(loss.empty()) << "loss " << i;
    EXPECT_NE(refusal.find(loss), std::wstring::npos) << "loss " << i;
    EXPECT_NE(warnings[i].find(loss), std::wstring::npos) << "loss " << i;
    EXPECT_NE(warnings[i].find(L"out.jpg"), std::wstring::npos) << "loss " << i;
  }
  // Index 1 is the lost pages, whose text must carry the count passed in; index 2 is the metadata,
  // whose text must carry its name.
  EXPECT_NE(LossText(result.losses[1], 3).find(L"3"), std::wstring::npos);
  EXPECT_NE(LossText(result.losses[2], 3).find(L"EXIF"), std::wstring::npos);

  FrameResult outside;
  // With no losses in the result, the one line expected comes from frameOutside, and it gives the
  // picture's size beside the output's path.
  outside.frameOutside = true;
  outside.width = 20;
  outside.height = 12;
  std::vector<std::wstring> lines = FrameWarnings(outside, L"small.png");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"small.png"), std::wstring::npos);
  EXPECT_NE(lines[0].find(L"20 × 12"), std::wstring::npos);
  EXPECT_TRUE(FrameWarnings(FrameResult{}, L"a.png").empty());
}

TEST(HostMessages, MetadataIsNamedInTheUsersWords) {
  // name as FrameFile gives it | in Japanese | in English
  const struct {
    const wchar_t* name;
    const wchar_t* japanese;
    const wchar_t* english;
  } cases[] = {
      {L"ICC profile", L"ICC プロファイル", L"ICC profile"},
      {L"text", L"テキスト", L"text"},
      {L"colour space", L"色空間の情報", L"colour space"},
      {L"zTXt chunk", L"zTXt チャンク", L"zTXt chunk"},
      {L"APP13 segment", L"APP13 セグメント", L"APP13 segment"},
      {L"50706 tag", L"TIFF のタグ 50706", L"TIFF tag 50706"},
      {L"orientation", L"画像の向き", L"orientation"},
      {L"georeferencing", L"地理座標の情報", L"georeferencing"},
      {L"EXIF", L"EXIF", L"EXIF"},
      {L"something new", L"something new", L"something new"},
  };
  for (const auto& c : cases) {
    // One run checks one column, the one for the language UserReadsJapanese reports. The last name
    // has the same text in both columns: it must come through unchanged.
    EXPECT_EQ(MetadataName(c.name), UserReadsJapanese() ? c.japanese : c.english) << c.english;
  }
  EXPECT_NE(LossText(LossItem{Loss::Metadata, L"comment", L""}, 1).find(UserReadsJapanese() ? L"コメント" : L"comment"),
            std::wstring::npos);
}

// What the JPEG encoder did otherwise than asked: the written value first, the asked one second,
// in the user's words; a subsampling of no usual pattern is named as such, not left blank.
TEST(HostMessages, JpegLossesSayWhatWasWrittenInsteadOfWhatWasAsked) {
  const bool japanese = UserReadsJapanese();
  const struct {
    LossItem loss;
    const wchar_t* japanese;
    const wchar_t* english;
  } cases[] = {
      {{Loss::Quality, L"76", L"92"}, L"JPEG の画質が 92 ではなく 76 になります",
       L"the JPEG is written at quality 76 instead of 92"},
      {{Loss::Subsampling, L"4:2:0", L"4:1:1"},
       L"JPEG の色の間引き（クロマサブサンプリング）が 4:1:1 ではなく 4:2:0 になります",
       L"the JPEG's colours are subsampled 4:2:0 instead of 4:1:1"},
      {{Loss::Subsampling, L"4:2:0", L""},
       L"JPEG の色の間引き（クロマサブサンプリング）が 別の方式 ではなく 4:2:0 になります",
       L"the JPEG's colours are subsampled 4:2:0 instead of another pattern"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LossText(c.loss, 1), japanese ? c.japanese : c.english) << c.english;
  }
}

TEST(HostMessages, AFailureTheHostExplainsIsInTheUsersWords) {
  FrameResult result;
  result.status = FrameStatus::WriteFailed;
  // Both reasons are set at once, so the test shows that detailMessage wins: its text appears and
  // the plain detail does not.
  result.detail = L"not shown";
  result.detailMessage = IDS_DETAIL_JPEG_UNREADABLE;
  const std::wstring text = FrameFailureText(result, L"in.png", L"out.jpg");
  EXPECT_NE(text.find(Text(IDS_DETAIL_JPEG_UNREADABLE)), std::wstring::npos) << "the reason is missing";
  EXPECT_EQ(text.find(L"not shown"), std::wstring::npos);
  if (UserReadsJapanese()) {
    // The check above would pass on an empty table entry, which find locates anywhere, so a piece
    // of the Japanese wording itself is looked for too.
    EXPECT_NE(text.find(L"読み戻せない"), std::wstring::npos);
  }
}

// A file the decoder cannot read is not called damaged: the compression it uses is named.
TEST(HostMessages, AnUnreadCompressionIsNamedAndNotCalledDamage) {
  FrameResult result;
  result.status = FrameStatus::Unsupported;
  result.detail = L"JPEG";
  const std::wstring compression = FrameFailureText(result, L"scan.tif", L"out.tif");
  // Same status and paths, now with no compression to name: the text must change with the detail
  // alone.
  result.detail.clear();
  const std::wstring pixels = FrameFailureText(result, L"scan.tif", L"out.tif");
  result.status = FrameStatus::DamagedImage;
  const std::wstring damaged = FrameFailureText(result, L"scan.tif", L"out.tif");
  EXPECT_NE(compression.find(L"JPEG"), std::wstring::npos);
  EXPECT_NE(compression.find(L"scan.tif"), std::wstring::npos);
  EXPECT_NE(pixels, compression);
  EXPECT_NE(pixels, damaged);
  EXPECT_NE(compression, damaged);
}
