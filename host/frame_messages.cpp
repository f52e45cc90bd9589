/*
 * Turns a FrameResult into text for the user. A failed result goes through FrameFailureText, which
 * settles the detail first and then picks the message by status; a framed one goes through
 * FrameWarnings, which gives a line for each loss and one more for a frame that fell outside. Both
 * word a loss through LossText, which hands metadata names on to MetadataName. The wording comes
 * from Text by message id, and no result is kept between calls.
 */
#include "host/frame_messages.h"

#include "host/messages.h"

namespace {

int FailureMessageId(FrameStatus status, const std::wstring& detail) {
  switch (status) {
    // The detail is the one FrameFailureText has settled, so text from a detailMessage counts too:
    // an empty detail selects the pixel message, anything else the compression one.
    case FrameStatus::Unsupported:
      return detail.empty() ? IDS_FRAME_UNSUPPORTED_PIXELS : IDS_FRAME_UNSUPPORTED_COMPRESSION;
    case FrameStatus::InputNotFound: return IDS_FRAME_INPUT_NOT_FOUND;
    case FrameStatus::InputIsFolder: return IDS_FRAME_INPUT_IS_FOLDER;
    case FrameStatus::InputAccessDenied: return IDS_FRAME_INPUT_ACCESS_DENIED;
    case FrameStatus::InputOpenFailed: return IDS_FRAME_INPUT_OPEN_FAILED;
    case FrameStatus::UnknownFormat: return IDS_FRAME_UNKNOWN_FORMAT;
    case FrameStatus::DamagedImage: return IDS_FRAME_DAMAGED;
    case FrameStatus::TooLarge: return IDS_FRAME_TOO_LARGE;
    case FrameStatus::BeyondFile: return IDS_FRAME_BEYOND_FILE;
    case FrameStatus::BeyondLimit: return IDS_FRAME_BEYOND_LIMIT;
    case FrameStatus::WouldLose: return IDS_FRAME_WOULD_LOSE;
    case FrameStatus::OutOfMemory: return IDS_FRAME_OUT_OF_MEMORY;
    case FrameStatus::FilterFailed: return IDS_FRAME_FILTER_FAILED;
    case FrameStatus::UnknownOutputFormat: return IDS_FRAME_UNKNOWN_OUTPUT_FORMAT;
    case FrameStatus::OutputFolderMissing: return IDS_FRAME_OUTPUT_FOLDER_MISSING;
    case FrameStatus::OutputAccessDenied: return IDS_FRAME_OUTPUT_ACCESS_DENIED;
    case FrameStatus::WriteFailed: return IDS_FRAME_WRITE_FAILED;
    default: return IDS_FRAME_UNKNOWN_STATUS;  // a status added later still gets its words
  }
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  // The strict comparison keeps the subtraction from wrapping and refuses a text that is nothing
  // but the suffix, so a caller that cuts the suffix off is left with a name.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A subsampling's name, "4:2:0" and the like; none for one of another pattern.
std::wstring SubsamplingWords(const std::wstring& name) {
  return name.empty() ? Text(IDS_SUBSAMPLING_OTHER) : name;
}

std::wstring JoinedLosses(const FrameResult& result) {
  std::wstring joined;
  for (const LossItem& loss : result.losses) {
    // The separator goes in only once something stands before it, so a single loss has none and no
    // losses give an empty string.
    if (!joined.empty()) joined += Text(IDS_LOSS_SEPARATOR);
    joined += LossText(loss, result.pages);
  }
  return joined;
}

}  // namespace

std::wstring FrameFailureText(const FrameResult& result, const std::wstring& in, const std::wstring& out) {
  // Losses come first for WouldLose, then a message id, then the plain detail; an id of 0 means
  // there is none.
  std::wstring detail = result.status == FrameStatus::WouldLose ? JoinedLosses(result)
                       : result.detailMessage != 0          ? Text(result.detailMessage)
                                                            : result.detail;
  // Each status gets the same six arguments in the same order, so moving one changes what every
  // failure message receives. The status number goes last, which lets the unknown-status message
  // be given it.
  return Text(FailureMessageId(result.status, detail),
              {in, out, detail, std::to_wstring(result.width), std::to_wstring(result.height),
               std::to_wstring(static_cast<int>(result.status))});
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
                {L"orientation", IDS_META_ORIENTATION}, {L"georeferencing", IDS_META_GEO}};
  for (const auto& known : kNames) {
    // Whole names are matched exactly, case included, before any suffix is tried.
    if (name == known.name) return Text(known.id);
  }
  // A chunk's or segment's own name ("zTXt", "APP13") stays as the file has it.
  for (const auto& [suffix, id] : {std::pair<std::wstring, int>{L" chunk", IDS_META_CHUNK}, {L" segment", IDS_META_SEGMENT},
                                   {L" tag", IDS_META_TAG}}) {
    // For "zTXt chunk", 10 characters less the 6 of " chunk" leaves "zTXt" as the argument.
    if (EndsWith(name, suffix)) return Text(id, {name.substr(0, name.size() - suffix.size())});
  }
  return name;
}

std::wstring LossText(const LossItem& loss, uint32_t pages) {
  switch (loss.kind) {
    case Loss::CmykColour: return Text(IDS_LOSS_CMYK);
    // The count is the whole input's, handed in by the caller, as the loss itself is not asked for
    // it.
    case Loss::Pages: return Text(IDS_LOSS_PAGES, {std::to_wstring(pages)});
    case Loss::Alpha: return Text(IDS_LOSS_ALPHA);
    case Loss::Depth: return Text(IDS_LOSS_DEPTH);
    case Loss::Metadata: return Text(IDS_LOSS_METADATA, {MetadataName(loss.detail)});
    case Loss::Quality: return Text(IDS_LOSS_QUALITY, {loss.detail, loss.asked});
    case Loss::Subsampling: return Text(IDS_LOSS_SUBSAMPLING, {SubsamplingWords(loss.detail), SubsamplingWords(loss.asked)});
    default: return Text(IDS_LOSS_UNKNOWN, {loss.detail});
  }
}

std::vector<std::wstring> FrameWarnings(const FrameResult& result, const std::wstring& out) {
  std::vector<std::wstring> lines;
  for (const LossItem& loss : result.losses) {
    // Two steps: the loss is first put in a line with the output's name, then that line is wrapped
    // as a warning.
    lines.push_back(Text(IDS_WARNING, {Text(IDS_LOSS_LINE, {out, LossText(loss, result.pages)})}));
  }
  if (result.frameOutside) {
    lines.push_back(Text(IDS_WARNING, {Text(IDS_FRAME_OUTSIDE,
                                            {out, std::to_wstring(result.width), std::to_wstring(result.height)})}));
  }
  return lines;
}
