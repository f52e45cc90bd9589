// The words of FrameFile's results and of a batch's end, from the string table.
#include "host/messages/frame_messages.h"

#include "host/messages/message_text.h"
#include "host/messages/messages.h"

namespace {

// FrameFailureText passes `detail` after it has been worded. Here it is only tested for being
// empty, which chooses between two messages for Unsupported and for DamagedImage: a damaged image
// with no detail gets IDS_FRAME_DAMAGED, since DamageName leaves an empty string empty.
int FailureMessageId(FrameStatus status, const std::wstring& detail) {
  switch (status) {
    case FrameStatus::Unsupported:
      return detail.empty() ? IDS_FRAME_UNSUPPORTED_PIXELS : IDS_FRAME_UNSUPPORTED_COMPRESSION;
    case FrameStatus::UnsupportedFeature: return IDS_FRAME_UNSUPPORTED_FEATURE;
    case FrameStatus::InputNotFound: return IDS_FRAME_INPUT_NOT_FOUND;
    case FrameStatus::InputIsFolder: return IDS_FRAME_INPUT_IS_FOLDER;
    case FrameStatus::InputAccessDenied: return IDS_FRAME_INPUT_ACCESS_DENIED;
    case FrameStatus::InputOpenFailed: return IDS_FRAME_INPUT_OPEN_FAILED;
    case FrameStatus::UnknownFormat: return IDS_FRAME_UNKNOWN_FORMAT;
    case FrameStatus::DamagedImage: return detail.empty() ? IDS_FRAME_DAMAGED : IDS_FRAME_DAMAGED_DETAIL;
    case FrameStatus::TooLarge: return IDS_FRAME_TOO_LARGE;
    case FrameStatus::BeyondFile: return IDS_FRAME_BEYOND_FILE;
    case FrameStatus::BeyondLimit: return IDS_FRAME_BEYOND_LIMIT;
    case FrameStatus::BeyondScanLimit: return IDS_FRAME_BEYOND_SCAN_LIMIT;
    case FrameStatus::WouldLose: return IDS_FRAME_WOULD_LOSE;
    case FrameStatus::OutOfMemory: return IDS_FRAME_OUT_OF_MEMORY;
    case FrameStatus::FilterFailed: return IDS_FRAME_FILTER_FAILED;
    case FrameStatus::UnknownOutputFormat: return IDS_FRAME_UNKNOWN_OUTPUT_FORMAT;
    case FrameStatus::OutputFolderMissing: return IDS_FRAME_OUTPUT_FOLDER_MISSING;
    case FrameStatus::OutputAccessDenied: return IDS_FRAME_OUTPUT_ACCESS_DENIED;
    case FrameStatus::WriteFailed: return IDS_FRAME_WRITE_FAILED;
    case FrameStatus::InputInUse: return IDS_FRAME_INPUT_IN_USE;
    case FrameStatus::OutputInUse: return IDS_FRAME_OUTPUT_IN_USE;
    case FrameStatus::OutputReadOnly: return IDS_FRAME_OUTPUT_READ_ONLY;
    case FrameStatus::Stopped: return IDS_FRAME_STOPPED;
    default: return IDS_FRAME_UNKNOWN_STATUS;  // a status added later still gets its words
  }
}

// What stands between `prefix` and `suffix` in `text`, when it starts and ends so; a number
// where `number` asks for one.
bool Between(const std::wstring& text, const std::wstring& prefix, const std::wstring& suffix, bool number,
             std::wstring* middle) {
  // The size must exceed both ends together, so the middle is never empty and prefix and suffix
  // cannot overlap: "-bit samples" alone, 12 characters against a suffix of 12, does not match.
  // Tested first, it also keeps the length given to substr below from wrapping.
  if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      (!suffix.empty() && !EndsWith(text, suffix))) {
    return false;
  }
  *middle = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  // `*middle` is already overwritten when the digit test fails, so a caller may use it only after
  // true.
  return !number || middle->find_first_not_of(L"0123456789") == std::wstring::npos;
}

// Pages lost: after the first, or from where the chain of pages breaks ("page 3 and any after it").
std::wstring PagesLoss(const LossItem& loss, uint32_t pages) {
  // "page 3 and any after it" leaves "3" here and names the page where the chain breaks. A detail
  // of another form, an empty one included, falls back to the message with the page count.
  std::wstring first;
  if (Between(loss.detail, L"page ", L" and any after it", true, &first)) return Text(IDS_LOSS_PAGES_CUT, {first});
  return Text(IDS_LOSS_PAGES, {std::to_wstring(pages)});
}

// The subsampling written and the one asked, either of which may be of no usual pattern (empty),
// which has no short name.
std::wstring SubsamplingLoss(const std::wstring& written, const std::wstring& asked) {
  // An empty name never reaches a placeholder, so each of the four combinations has its own
  // message. With one name missing, %1 is whichever is left: the asked one in
  // IDS_LOSS_SUBSAMPLING_TO_OTHER, the written one in IDS_LOSS_SUBSAMPLING_OWN.
  if (written.empty()) return asked.empty() ? Text(IDS_LOSS_SUBSAMPLING_CHANGED) : Text(IDS_LOSS_SUBSAMPLING_TO_OTHER, {asked});
  if (asked.empty()) return Text(IDS_LOSS_SUBSAMPLING_OWN, {written});
  return Text(IDS_LOSS_SUBSAMPLING, {written, asked});
}

std::wstring JoinedLosses(const FrameResult& result) {
  std::wstring joined;
  for (const LossItem& loss : result.losses) {
    // Put before an item only when something already stands in the list, so the separator neither
    // leads nor trails.
    if (!joined.empty()) joined += Text(IDS_LOSS_SEPARATOR);
    joined += LossText(loss, result.pages);
  }
  return joined;
}

}  // namespace

std::wstring FrameFailureText(const FrameResult& result, const std::wstring& in, const std::wstring& out) {
  // No image in it, though its name says one: empty, or damaged past its first bytes.
  if (result.status == FrameStatus::UnknownFormat && result.detail == kEmptyInput) return Text(IDS_FRAME_EMPTY, {in});
  std::wstring named = FormatNameOfPath(in);
  // Comes after the test for empty input, since an empty file with a known extension would
  // otherwise be reported as not being what its name says. A path whose extension names no format
  // goes on to the general message for UnknownFormat.
  if (result.status == FrameStatus::UnknownFormat && !named.empty()) return Text(IDS_FRAME_NOT_AS_NAMED, {in, out, named});
  // The status decides first how the detail is worded. For these three statuses `detailMessage` is
  // not looked at; for the others it takes precedence over the plain `detail`.
  std::wstring detail = result.status == FrameStatus::WouldLose            ? JoinedLosses(result)
                       : result.status == FrameStatus::UnsupportedFeature ? FeatureName(result.detail)
                       : result.status == FrameStatus::DamagedImage       ? DamageName(result.detail)
                       : result.detailMessage != 0                        ? Text(result.detailMessage)
                                                                          : result.detail;
  // Every failure message gets the same arguments, so the order here is fixed by the string table:
  // %1 input, %2 output, %3 detail, %4 width, %5 height, %6 the status as a number, %7 the format,
  // taken from the output's extension when the result has none. Add new ones at the end, as a
  // changed order would alter the existing texts in both languages.
  return Text(FailureMessageId(result.status, detail),
              {in, out, detail, std::to_wstring(result.width), std::to_wstring(result.height),
               std::to_wstring(static_cast<int>(result.status)),
               result.format.empty() ? FormatNameOfPath(out) : result.format});
}

std::wstring MetadataName(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    int id;
  } kNames[] = {{L"ICC profile", IDS_META_ICC},   {L"EXIF", IDS_META_EXIF},
                {L"GPS", IDS_META_GPS},           {L"XMP", IDS_META_XMP},
                {L"IPTC", IDS_META_IPTC},         {L"Photoshop", IDS_META_PHOTOSHOP},
                {L"text", IDS_META_TEXT},         {L"comment", IDS_META_COMMENT},
                {L"colour space", IDS_META_COLOUR_SPACE}, {L"resolution", IDS_META_RESOLUTION},
                {L"time", IDS_META_TIME},         {L"other", IDS_META_OTHER},
                {L"orientation", IDS_META_ORIENTATION}, {L"georeferencing", IDS_META_GEO},
                {L"data after the image", IDS_META_TRAILING}, {L"layers", IDS_META_LAYERS},
                {L"thumbnail", IDS_META_THUMBNAIL}, {L"maker note", IDS_META_MAKER_NOTE},
                {L"extended XMP", IDS_META_XMP_EXTENDED}, {L"overview", IDS_META_OVERVIEW}};
  // Whole names only, case included: "EXIF" is found here, while "EXIF segment" goes on to the
  // suffixes below.
  for (const auto& known : kNames) {
    if (name == known.name) return Text(known.id);
  }
  // PNG chunks that a user may know by what they hold; the chunk's type in brackets.
  static const struct {
    const wchar_t* type;
    int id;
  } kChunks[] = {{L"bKGD", IDS_META_BKGD}, {L"sBIT", IDS_META_SBIT}, {L"hIST", IDS_META_HIST},
                 {L"sPLT", IDS_META_SPLT}, {L"oFFs", IDS_META_OFFS}, {L"pCAL", IDS_META_PCAL},
                 {L"sCAL", IDS_META_SCAL}, {L"tRNS", IDS_META_TRNS}, {L"acTL", IDS_META_ANIMATION},
                 {L"fcTL", IDS_META_ANIMATION}, {L"fdAT", IDS_META_ANIMATION}, {L"sTER", IDS_META_STER},
                 {L"dSIG", IDS_META_DSIG}, {L"mDCV", IDS_META_HDR}, {L"mDCv", IDS_META_HDR},
                 {L"cLLI", IDS_META_HDR}, {L"cLLi", IDS_META_HDR}};
  std::wstring damaged;
  // Has to precede the suffix loop: "damaged zTXt chunk" also ends in " chunk" and would there
  // become a chunk called "damaged zTXt".
  if (Between(name, L"damaged ", L" chunk", false, &damaged)) return Text(IDS_META_DAMAGED_CHUNK, {damaged});
  // Any other chunk, segment or tag by the name the file gives it ("zTXt", "APP13", "50706").
  for (const auto& [suffix, id] : {std::pair<std::wstring, int>{L" chunk", IDS_META_CHUNK}, {L" segment", IDS_META_SEGMENT},
                                   {L" tag", IDS_META_TAG}}) {
    if (!EndsWith(name, suffix)) continue;
    // "bKGD chunk" becomes "bKGD". The suffix begins with a space, which goes with it.
    std::wstring own = name.substr(0, name.size() - suffix.size());
    for (const auto& chunk : kChunks) {
      // The chunk names apply only after " chunk". A tag or segment that happens to have the same
      // name keeps its general message.
      if (id == IDS_META_CHUNK && own == chunk.type) return Text(chunk.id, {own});
    }
    return Text(id, {own});
  }
  // A name of no known form is shown as it came, so nothing is dropped from the list of losses.
  return name;
}

std::wstring FeatureName(const std::wstring& feature) {
  static const struct {
    const wchar_t* prefix;
    const wchar_t* suffix;
    bool number;
    int id;
  } kForms[] = {{L"", L"-bit floating-point samples", true, IDS_FEATURE_FLOAT},
                {L"", L" extra samples", true, IDS_FEATURE_EXTRA},
                {L"", L"-bit JPEG", true, IDS_FEATURE_JPEG_BITS},
                {L"", L"-bit samples", true, IDS_FEATURE_BITS},
                {L"", L"-bit colour map", true, IDS_FEATURE_COLOUR_MAP_BITS},
                {L"colour model ", L"", false, IDS_FEATURE_COLOUR_MODEL}};
  static const struct {
    const wchar_t* name;
    int id;
  } kNames[] = {{L"complex samples", IDS_FEATURE_COMPLEX},
                {L"colour map with alpha", IDS_FEATURE_COLOUR_MAP_ALPHA},
                {L"inks other than CMYK", IDS_FEATURE_INKS}};
  for (const auto& known : kNames) {
    if (feature == known.name) return Text(known.id);
  }
  std::wstring middle;
  // "64-bit floating-point samples" fits the first form and hands "64" to its message. Where a
  // form wants a number, "8 or 16-bit samples" does not fit, as "8 or 16" is not all digits, and
  // it ends up among the decoder's own words.
  for (const auto& form : kForms) {
    if (Between(feature, form.prefix, form.suffix, form.number, &middle)) return Text(form.id, {middle});
  }
  // The decoder's own words, framed as such so that they stand in a sentence of either language.
  const std::wstring sorry = L"Sorry, ";
  // libtiff begins many of its refusals with "Sorry, ", which would read oddly inside a sentence:
  // "Sorry, can not handle this" is passed on as "can not handle this". Text without that start is
  // passed on whole.
  return Text(IDS_FEATURE_OTHER, {feature.compare(0, sorry.size(), sorry) == 0 ? feature.substr(sorry.size()) : feature});
}

// An empty damage comes back empty, which FailureMessageId relies on to choose the message without
// a detail.
std::wstring DamageName(const std::wstring& damage) {
  if (damage == L"not a TIFF header") return Text(IDS_DETAIL_NOT_TIFF_HEADER);
  // The TIFF reader's own words, each with its message.
  static const wchar_t* const kTiffDamages[] = {
      L"a page without a size",
      L"a page without a colour model",
      L"fewer samples than its colour model has",
      L"a palette without colours",
      L"blocks of no size",
      L"fewer strips than rows",
      L"a strip that cannot be decoded",
      L"a strip shorter than its rows",
      L"a page that cannot be read again",
      L"pixels that cannot be converted",
      L"no page can be read",
      L"a directory cut short"};
  for (size_t i = 0; i < sizeof kTiffDamages / sizeof kTiffDamages[0]; ++i) {
    // The position in the table is the offset from IDS_DETAIL_TIFF_0: "blocks of no size" is entry
    // 4 and takes IDS_DETAIL_TIFF_0 + 4. The ids must therefore stay consecutive and in this
    // order; an entry inserted in the middle would shift the messages of all after it. The words
    // must equal the reader's exactly, or they are framed as the decoder's.
    if (damage == kTiffDamages[i]) return Text(IDS_DETAIL_TIFF_0 + static_cast<int>(i));
  }
  // libtiff's own English, framed as such.
  return damage.empty() ? damage : Text(IDS_DETAIL_DECODER_WORDS, {damage});
}

// `pages` matters only to Loss::Pages. What `detail` holds depends on the kind: a metadata name, a
// quality or a subsampling.
std::wstring LossText(const LossItem& loss, uint32_t pages) {
  switch (loss.kind) {
    case Loss::CmykColour: return Text(IDS_LOSS_CMYK);
    case Loss::Pages: return PagesLoss(loss, pages);
    case Loss::Alpha: return Text(IDS_LOSS_ALPHA);
    case Loss::Depth: return Text(IDS_LOSS_DEPTH);
    case Loss::Metadata: return MetadataName(loss.detail);
    case Loss::Quality: return Text(IDS_LOSS_QUALITY, {loss.detail, loss.asked});
    case Loss::Subsampling: return SubsamplingLoss(loss.detail, loss.asked);
    default: return Text(IDS_LOSS_UNKNOWN, {loss.detail});
  }
}

std::wstring FrameOutsideWarning(const FrameResult& result, const std::wstring& out) {
  if (!result.frameOutside) return L"";
  // The inner text is filled first and then becomes %1 of IDS_WARNING. A percent sign in the path
  // survives this, because FillMessage does not look into its arguments.
  return Text(IDS_WARNING, {Text(IDS_FRAME_OUTSIDE, {out, std::to_wstring(result.width), std::to_wstring(result.height)})});
}

std::vector<std::wstring> LossWarnings(const FrameResult& result, const std::wstring& out) {
  std::vector<std::wstring> lines;
  if (result.repairedData) lines.push_back(Text(IDS_WARNING, {Text(IDS_FRAME_REPAIRED, {out})}));
  // 0 stands for a chain that does not loop.
  if (result.chainLoopsBackTo != 0) {
    lines.push_back(Text(IDS_WARNING, {Text(IDS_FRAME_PAGES_LOOP, {out, std::to_wstring(result.chainLoopsBackTo)})}));
  }
  // One line per loss, where a refusal joins the same LossText items into a single sentence.
  for (const LossItem& loss : result.losses) {
    lines.push_back(Text(IDS_WARNING, {Text(IDS_LOSS_LINE, {out, LossText(loss, result.pages)})}));
  }
  return lines;
}

std::wstring BatchSummary(const BatchCounts& counts) {
  // Skipped files are left out of the total, and replaced ones are already among those written.
  // With 3 framed, 1 unframed, 1 failed, 2 skipped and 1 replaced, the total is 5 and the head
  // says 3 of 5.
  const size_t all = counts.framed + counts.unframed + counts.failed;
  // The comparison with the total comes first, so the singular is used only when the one file was
  // all there was: 1 framed and 1 failed gives 1 of 2. A batch with nothing in it reports 0
  // framed.
  std::wstring head = counts.framed != all   ? Text(IDS_BATCH_FRAMED_OF, {std::to_wstring(counts.framed), std::to_wstring(all)})
                      : counts.framed == 1 ? Text(IDS_BATCH_FRAMED_ONE)
                                           : Text(IDS_BATCH_FRAMED, {std::to_wstring(counts.framed)});
  std::wstring parts;
  for (const auto& [count, id] : {std::pair<size_t, int>{counts.unframed, IDS_BATCH_PART_UNFRAMED},
                                  {counts.failed, IDS_BATCH_PART_FAILED},
                                  {counts.skipped, IDS_BATCH_PART_SKIPPED},
                                  {counts.replaced, counts.replaced == 1 ? IDS_BATCH_PART_REPLACED_ONE : IDS_BATCH_PART_REPLACED}}) {
    // Kinds that did not occur are not mentioned; with none left, the head stands alone.
    if (count == 0) continue;
    if (!parts.empty()) parts += Text(IDS_BATCH_PART_SEPARATOR);
    parts += Text(id, {std::to_wstring(count)});
  }
  return parts.empty() ? head : Text(IDS_BATCH_WITH_PARTS, {head, parts});
}
