// wakusen-host's string table and what FrameFile's results say: every message in both
// languages with the same placeholders, and every status with words of its own.
#include <gtest/gtest.h>

#include <set>

#include "host/messages/frame_messages.h"
#include "host/messages/messages.h"

namespace {

std::set<wchar_t> Placeholders(const std::wstring& text) {
  std::set<wchar_t> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9') found.insert(text[i + 1]);
  }
  return found;
}

// Each placeholder filled with itself, so that the table's own text comes back.
std::wstring Raw(bool japanese, int id) {
  std::vector<std::wstring> markers;
  for (int n = 1; n <= 9; ++n) markers.push_back(L"%" + std::to_wstring(n));
  return TextIn(japanese, id, markers);
}

}  // namespace

TEST(HostMessages, EveryMessageInBothLanguagesWithTheSamePlaceholders) {
  int count = 0;
  for (int id = 0; id < 1200; ++id) {
    std::wstring english = Raw(false, id), japanese = Raw(true, id);
    EXPECT_EQ(english.empty(), japanese.empty()) << "message " << id;
    if (english.empty()) continue;
    ++count;
    EXPECT_EQ(Placeholders(english), Placeholders(japanese)) << "message " << id;
  }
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
      {FrameStatus::Unsupported, false},        {FrameStatus::UnsupportedFeature, false},
      {FrameStatus::TooLarge, false},           {FrameStatus::WouldLose, true},
      {FrameStatus::OutOfMemory, false},        {FrameStatus::FilterFailed, false},
      {FrameStatus::UnknownOutputFormat, true}, {FrameStatus::OutputFolderMissing, true},
      {FrameStatus::OutputAccessDenied, true},  {FrameStatus::WriteFailed, true},
      {FrameStatus::InputInUse, false},         {FrameStatus::OutputInUse, true},
      {FrameStatus::OutputReadOnly, true},      {FrameStatus::Stopped, false},
      {static_cast<FrameStatus>(999), false},  // a status added later
  };
  std::set<std::wstring> texts;
  for (const Case& c : cases) {
    FrameResult result;
    result.status = c.status;
    result.losses.push_back(LossItem{Loss::Alpha, L"", L""});
    std::wstring text = FrameFailureText(result, L"IN.png", L"OUT.jpg");
    int status = static_cast<int>(c.status);
    EXPECT_NE(text.find(c.aboutOutput ? L"OUT.jpg" : L"IN.png"), std::wstring::npos) << "status " << status;
    EXPECT_TRUE(texts.insert(text).second) << "status " << status << " shares its text";
  }
}

TEST(HostMessages, RefusalListsTheLossesOnceAndWarningsAreOneLineEach) {
  FrameResult result;
  result.status = FrameStatus::WouldLose;
  result.pages = 3;
  result.losses = {{Loss::Alpha, L"", L""}, {Loss::Pages, L"", L""}, {Loss::Metadata, L"EXIF", L""},
                   {static_cast<Loss>(77), L"X", L""}};
  std::wstring refusal = FrameFailureText(result, L"in.tif", L"out.jpg");
  std::vector<std::wstring> warnings = LossWarnings(result, L"out.jpg");
  ASSERT_EQ(warnings.size(), result.losses.size());
  for (size_t i = 0; i < result.losses.size(); ++i) {
    std::wstring loss = LossText(result.losses[i], result.pages);
    EXPECT_FALSE(loss.empty()) << "loss " << i;
    size_t at = refusal.find(loss);
    EXPECT_NE(at, std::wstring::npos) << "loss " << i;
    EXPECT_EQ(refusal.find(loss, at + 1), std::wstring::npos) << "loss " << i << " listed twice";
    EXPECT_NE(warnings[i].find(loss), std::wstring::npos) << "loss " << i;
    EXPECT_NE(warnings[i].find(L"out.jpg"), std::wstring::npos) << "loss " << i;
  }
  EXPECT_NE(LossText(result.losses[1], 3).find(L"3"), std::wstring::npos);
  EXPECT_NE(LossText(result.losses[2], 3).find(L"EXIF"), std::wstring::npos);
  EXPECT_TRUE(LossWarnings(FrameResult{}, L"a.png").empty());
}

// The refusal as the user reads it: the output's format, each loss once in the user's words,
// and what to do about it.
TEST(HostMessages, RefusalReadsAsASentence) {
  FrameResult result;
  result.status = FrameStatus::WouldLose;
  result.losses = {{Loss::Alpha, L"", L""}, {Loss::Metadata, L"colour space", L""},
                   {Loss::Metadata, L"bKGD chunk", L""}, {Loss::Metadata, L"text", L""}};
  EXPECT_EQ(FrameFailureText(result, L"in.png", L"out.jpg"),
            UserReadsJapanese()
                ? L"out.jpg は書き出しませんでした。JPEG では次のものが失われます：透明度、色空間の情報、背景色（bKGD）、テキスト。失ってもよければ --allow-loss を付けてください。"
                : L"out.jpg not written: a JPEG cannot keep its transparency, colour space, background colour (bKGD), text. Use --allow-loss to write it anyway.");
  // The format is the output's, whatever case its extension is in.
  result.losses.resize(1);
  EXPECT_NE(FrameFailureText(result, L"in.png", L"OUT.TIFF").find(L"TIFF"), std::wstring::npos);
  EXPECT_NE(FrameFailureText(result, L"in.png", L"dir.jpg\\out.bmp").find(L"BMP"), std::wstring::npos);
}

TEST(HostMessages, AFrameOutsideTheImageIsOneWarning) {
  FrameResult outside;
  outside.frameOutside = true;
  outside.width = 20;
  outside.height = 12;
  std::wstring line = FrameOutsideWarning(outside, L"small.png");
  EXPECT_EQ(line, UserReadsJapanese()
                      ? L"警告: 枠線が 20 × 12 の画像の外に出るため、small.png は枠線なしで書き出しました（距離を小さくすると枠線が入ります）"
                      : L"warning: the frame lies wholly outside the 20 × 12 image: small.png was written without a frame (smaller insets would show it)");
  EXPECT_TRUE(FrameOutsideWarning(FrameResult{}, L"a.png").empty());
}

// Data read past damage, and a chain of pages that looped (read and written once through), are
// each a warning before the losses.
TEST(HostMessages, DamageReadPastAndALoopedChainAreWarningsBeforeTheLosses) {
  FrameResult repaired;
  repaired.repairedData = true;
  FrameResult looped;
  looped.chainLoopsBackTo = 2;
  const struct {
    FrameResult* result;
    const wchar_t* japanese;
    const wchar_t* english;
  } kCases[] = {
      {&repaired, L"警告: 入力のデータには壊れているところがあります。out.jpg には読み取れた部分を書き出しました",
       L"warning: the input's data is damaged in places: out.jpg holds what could be read of it"},
      {&looped,
       L"警告: 入力のページのつながりが 2 ページ目に戻って輪になっています。out.jpg には各ページを一度ずつ、終わりのあるつながりとして書き出しました",
       L"warning: the input's chain of pages loops back to page 2: out.jpg holds each of its pages once, in a chain that ends"},
  };
  for (const auto& c : kCases) {
    c.result->losses.push_back(LossItem{Loss::Alpha, L"", L""});
    std::vector<std::wstring> lines = LossWarnings(*c.result, L"out.jpg");
    ASSERT_EQ(lines.size(), 2u) << c.english;
    EXPECT_EQ(lines[0], UserReadsJapanese() ? c.japanese : c.english);
  }
  EXPECT_TRUE(LossWarnings(FrameResult{}, L"out.jpg").empty());
}

TEST(HostMessages, BatchSummaryCountsEachEndApart) {
  const bool japanese = UserReadsJapanese();
  // framed | without a frame | failed | skipped | replaced | Japanese | English
  const struct {
    BatchCounts counts;
    const wchar_t* japanese;
    const wchar_t* english;
  } cases[] = {
      {{7, 0, 2, 1, 0}, L"9 個中 7 個のファイルに枠線を付けました（失敗 2 個、スキップ 1 個）", L"7 of 9 files framed, 2 failed, 1 skipped"},
      {{7, 0, 2, 0, 0}, L"9 個中 7 個のファイルに枠線を付けました（失敗 2 個）", L"7 of 9 files framed, 2 failed"},
      {{2, 0, 0, 4, 0}, L"2 個のファイルに枠線を付けました（スキップ 4 個）", L"2 files framed, 4 skipped"},
      {{1, 0, 0, 3, 0}, L"1 個のファイルに枠線を付けました（スキップ 3 個）", L"1 file framed, 3 skipped"},
      {{0, 0, 0, 2, 0}, L"0 個のファイルに枠線を付けました（スキップ 2 個）", L"0 files framed, 2 skipped"},
      {{0, 0, 1, 0, 0}, L"1 個中 0 個のファイルに枠線を付けました（失敗 1 個）", L"0 of 1 files framed, 1 failed"},
      {{1, 0, 0, 0, 0}, L"1 個のファイルに枠線を付けました", L"1 file framed"},
      {{5, 0, 0, 0, 0}, L"5 個のファイルに枠線を付けました", L"5 files framed"},
      // Written without a frame: not framed, nor failed.
      {{0, 1, 0, 0, 0}, L"1 個中 0 個のファイルに枠線を付けました（枠線なしで書き出し 1 個）", L"0 of 1 files framed, 1 written without a frame"},
      {{3, 2, 1, 0, 0}, L"6 個中 3 個のファイルに枠線を付けました（枠線なしで書き出し 2 個、失敗 1 個）", L"3 of 6 files framed, 2 written without a frame, 1 failed"},
      // Outputs that were there before, of those written (framed or not).
      {{1, 0, 0, 0, 1}, L"1 個のファイルに枠線を付けました（既存のファイルの置き換え 1 個）", L"1 file framed, 1 existing file replaced"},
      {{2, 1, 1, 1, 3}, L"4 個中 2 個のファイルに枠線を付けました（枠線なしで書き出し 1 個、失敗 1 個、スキップ 1 個、既存のファイルの置き換え 3 個）",
       L"2 of 4 files framed, 1 written without a frame, 1 failed, 1 skipped, 3 existing files replaced"},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchSummary(c.counts), japanese ? c.japanese : c.english) << c.english;
}

namespace {

// A name as FrameFile gives it, and what the user reads for it in each language.
struct Named {
  const wchar_t* name;
  const wchar_t* japanese;
  const wchar_t* english;
};

}  // namespace

TEST(HostMessages, MetadataIsNamedInTheUsersWords) {
  const Named cases[] = {
      {L"ICC profile", L"カラープロファイル（ICC）", L"colour profile (ICC)"},
      {L"EXIF", L"撮影情報（EXIF）", L"camera data (EXIF)"},
      {L"text", L"テキスト", L"text"},
      {L"colour space", L"色空間の情報", L"colour space"},
      {L"bKGD chunk", L"背景色（bKGD）", L"background colour (bKGD)"},
      {L"fdAT chunk", L"アニメーション（fdAT）", L"animation (fdAT)"},
      {L"zTXt chunk", L"PNG の付加情報（zTXt）", L"PNG data (zTXt)"},
      {L"BKGD chunk", L"PNG の付加情報（BKGD）", L"PNG data (BKGD)"},  // chunk types have case
      {L"APP13 segment", L"JPEG の付加情報（APP13）", L"JPEG data (APP13)"},
      {L"bKGD segment", L"JPEG の付加情報（bKGD）", L"JPEG data (bKGD)"},  // a PNG's names only for chunks
      {L"50706 tag", L"TIFF の付加情報（タグ 50706）", L"TIFF data (tag 50706)"},
      {L"orientation", L"画像の向き", L"orientation"},
      {L"georeferencing", L"地理座標の情報", L"georeferencing"},
      {L"data after the image", L"画像の終わりの後ろに付いたデータ（別の画像や動画など）",
       L"data after the end of the image (another picture, a video or the like)"},
      {L"layers", L"Photoshop のレイヤー（レイヤーを読むソフトでは枠線のない元の画像が表示されます）",
       L"Photoshop's layers (a layered editor would show the picture without its frame)"},
      {L"damaged tEXt chunk", L"壊れている PNG の付加情報（tEXt。チェックサムが合いません）",
       L"damaged PNG data (tEXt: its checksum is wrong)"},
      {L"thumbnail", L"撮影情報（EXIF）の中の縮小画像", L"the thumbnail in the camera data (EXIF)"},
      {L"maker note", L"カメラメーカー独自の撮影情報（メーカーノート）", L"the camera maker's own data (maker note)"},
      {L"extended XMP", L"メタデータ（XMP）のうち本体に収まらない部分（拡張 XMP）",
       L"the part of its metadata (XMP) too large for the main packet (extended XMP)"},
      {L"overview",
       L"枠線を引いたページから作り直せない縮小版のページ（オーバービュー）：縮尺に合わせず、元のページと同じ幅の枠線が引かれます",
       L"a reduced-size copy of a page (overview) that cannot be made again from the framed page: its frame would be "
       L"drawn at the widths of a full page, not at its scale"},
      {L"something new", L"something new", L"something new"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MetadataName(c.name), UserReadsJapanese() ? c.japanese : c.english) << c.english;
    EXPECT_EQ(LossText(LossItem{Loss::Metadata, c.name, L""}, 1), MetadataName(c.name)) << c.english;
  }
}

// What the JPEG encoder did otherwise than asked: the asked value and what it becomes, in the
// user's words; a subsampling of no usual pattern is named as such, not left blank.
TEST(HostMessages, JpegLossesSayWhatWasWrittenInsteadOfWhatWasAsked) {
  const bool japanese = UserReadsJapanese();
  const struct {
    LossItem loss;
    const wchar_t* japanese;
    const wchar_t* english;
  } cases[] = {
      {{Loss::Quality, L"76", L"92"}, L"画質 92（76 になります）", L"quality 92 (it becomes 76)"},
      {{Loss::Subsampling, L"4:2:0", L"4:1:1"}, L"色差の間引き方 4:1:1（4:2:0 になります）",
       L"chroma subsampling 4:1:1 (it becomes 4:2:0)"},
      {{Loss::Subsampling, L"4:2:0", L""}, L"元の色差の間引き方（4:2:0 になります）",
       L"its own chroma subsampling (it becomes 4:2:0)"},
      {{Loss::Subsampling, L"", L"4:2:2"}, L"色差の間引き方 4:2:2（別の方式になります）",
       L"chroma subsampling 4:2:2 (it becomes another pattern)"},
      {{Loss::Subsampling, L"", L""}, L"元の色差の間引き方（別の方式になります）",
       L"its own chroma subsampling (it becomes another pattern)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LossText(c.loss, 1), japanese ? c.japanese : c.english) << c.english;
  }
}

TEST(HostMessages, AFailureTheHostExplainsIsInTheUsersWords) {
  const struct {
    int id;
    const wchar_t* japanese;
    const wchar_t* english;
  } kCases[] = {{IDS_DETAIL_JPEG_UNREADABLE, L"読み戻せない", L"cannot be read back"},
                {IDS_DETAIL_MAKER_NOTE_UNPLACED, L"メーカーノート", L"maker note"}};
  for (const auto& c : kCases) {
    FrameResult result;
    result.status = FrameStatus::WriteFailed;
    result.detail = L"not shown";
    result.detailMessage = c.id;
    const std::wstring text = FrameFailureText(result, L"in.png", L"out.tif");
    EXPECT_NE(text.find(Text(c.id)), std::wstring::npos) << "the reason is missing: " << c.id;
    EXPECT_EQ(text.find(L"not shown"), std::wstring::npos);
    EXPECT_NE(text.find(UserReadsJapanese() ? c.japanese : c.english), std::wstring::npos) << c.id;
  }
}

// A file the decoder cannot read is not called damaged: the compression it uses is named.
TEST(HostMessages, AnUnreadCompressionIsNamedAndNotCalledDamage) {
  FrameResult result;
  result.status = FrameStatus::Unsupported;
  result.detail = L"JPEG";
  const std::wstring compression = FrameFailureText(result, L"scan.tif", L"out.tif");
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

// A feature of the pixels that the decoder does not read is named in the user's words, with its
// number; words the host does not know (libtiff's own) are quoted as the decoder's.
TEST(HostMessages, AnUnreadFeatureIsNamedInTheUsersWords) {
  const bool japanese = UserReadsJapanese();
  const Named cases[] = {
      {L"64-bit floating-point samples", L"64 ビットの浮動小数点数の画素値", L"64-bit floating-point samples"},
      {L"complex samples", L"複素数の画素値", L"complex-number samples"},
      {L"2 extra samples", L"色のほかに 2 個ある追加のチャンネル（ExtraSamples）", L"2 extra channels beside its colours (ExtraSamples)"},
      {L"12-bit JPEG", L"12 ビットの JPEG 圧縮", L"12-bit JPEG compression"},
      {L"5-bit samples", L"1 サンプル 5 ビットの画素値（BitsPerSample）", L"5 bits a sample (BitsPerSample)"},
      {L"16-bit colour map", L"16 ビットの番号で色を引くカラーマップ（パレット）", L"a colour map of 16-bit indices (palette)"},
      {L"colour map with alpha", L"透明度付きのカラーマップ（パレット）", L"a colour map with transparency (palette)"},
      {L"colour model ICCLab", L"色の表し方 ICCLab（PhotometricInterpretation）", L"the colour model ICCLab (PhotometricInterpretation)"},
      {L"inks other than CMYK", L"CMYK 以外のインク（InkSet）", L"inks other than CMYK (InkSet)"},
      {L"x extra samples", L"この画素の形式（読み取り部の英語の説明：x extra samples）",
       L"a form of its pixels that its decoder describes as \"x extra samples\""},  // not a number: not the form
      {L"Sorry, can not handle this", L"この画素の形式（読み取り部の英語の説明：can not handle this）",
       L"a form of its pixels that its decoder describes as \"can not handle this\""},
  };
  FrameResult result;
  result.status = FrameStatus::UnsupportedFeature;
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureName(c.name), japanese ? c.japanese : c.english) << c.english;
    result.detail = c.name;
    EXPECT_NE(FrameFailureText(result, L"scan.tif", L"out.tif").find(FeatureName(c.name)), std::wstring::npos) << c.english;
  }
  result.detail = L"64-bit floating-point samples";
  EXPECT_EQ(FrameFailureText(result, L"scan.tif", L"out.tif"),
            japanese ? L"scan.tif は読み取れません。64 ビットの浮動小数点数の画素値には対応していません"
                     : L"scan.tif cannot be decoded: it uses 64-bit floating-point samples, which this program does not read");
}

// A damaged file says what is damaged where the reader knows it, in the user's words where the
// host has them, libtiff's own words as they are; without a reason, the plain damage.
TEST(HostMessages, WhatIsDamagedIsSaidWhereTheReaderKnowsIt) {
  const bool japanese = UserReadsJapanese();
  const Named cases[] = {
      {L"not a TIFF header", L"scan.tif は壊れていて、画像を読み取れません（TIFF のヘッダーが正しくありません）",
       L"scan.tif is damaged: its image cannot be decoded (its TIFF header is not one)"},
      {L"Read error on strip 4", L"scan.tif は壊れていて、画像を読み取れません（読み取り部の英語の説明：Read error on strip 4）",
       L"scan.tif is damaged: its image cannot be decoded (as its decoder says: Read error on strip 4)"},
      {L"a page without a colour model", L"scan.tif は壊れていて、画像を読み取れません（ページに色の表し方が書かれていません）",
       L"scan.tif is damaged: its image cannot be decoded (a page states no colour model)"},
      {L"", L"scan.tif は壊れていて、画像を読み取れません", L"scan.tif is damaged: its image cannot be decoded"},
  };
  FrameResult result;
  result.status = FrameStatus::DamagedImage;
  for (const auto& c : cases) {
    result.detail = c.name;
    EXPECT_EQ(FrameFailureText(result, L"scan.tif", L"out.tif"), japanese ? c.japanese : c.english) << c.english;
  }
}

// Pages lost where the chain of pages breaks are named from there, not as the pages after the
// first, which the same file loses too when it goes into a format of one page.
TEST(HostMessages, PagesLostWhereTheChainBreaksAreNamedFromThere) {
  const bool japanese = UserReadsJapanese();
  const Named cases[] = {  // the loss's detail
      {L"page 3 and any after it", L"3 ページ目以降（ファイルのページのつながりがそこで途切れていて、読み取れません）",
       L"page 3 and any after it, which cannot be read (the file's chain of pages breaks there)"},
      {L"page 12 and any after it", L"12 ページ目以降（ファイルのページのつながりがそこで途切れていて、読み取れません）",
       L"page 12 and any after it, which cannot be read (the file's chain of pages breaks there)"},
      {L"1", L"2 ページ目以降（全 2 ページ）", L"pages after the first (2 pages in all)"},
      {L"", L"2 ページ目以降（全 2 ページ）", L"pages after the first (2 pages in all)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LossText(LossItem{Loss::Pages, c.name, L""}, 2), japanese ? c.japanese : c.english) << c.english;
  }
}
