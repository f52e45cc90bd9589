// Window text in and out of the numeric fields, through the ANSI calls; the rules themselves
// are in int_field_rules.
#include "settings_dialog/int_field.h"

#include <string_view>

#include "settings_dialog/int_field_rules.h"

namespace {

// GetWindowTextA's limit counts the terminator, so 29 characters reach the scanner. The buffer
// starts empty so that a failed read is an empty field.
struct FieldText {
  char chars[kFieldReadBufferChars] = {};
};

std::string_view ReadFieldText(HWND dialog, int editId, FieldText* text) {
  GetWindowTextA(GetDlgItem(dialog, editId), text->chars, static_cast<int>(sizeof text->chars));
  return std::string_view(text->chars);
}

void WriteFieldNumber(HWND edit, int32_t value) {
  SetWindowTextA(edit, FormatFieldNumber(value).chars);
}

}  // namespace

void ReadIntField(HWND dialog, int editId, int32_t* destination, int upper, int lower) {
  FieldText text;
  *destination = ReadFieldValue(ReadFieldText(dialog, editId, &text), upper, lower);
}

void StepIntField(HWND dialog, int editId, int32_t* destination, int upper, int lower,
                  WPARAM scrollRequest) {
  FieldText text;
  int32_t value = StepFieldValue(ReadFieldText(dialog, editId, &text), scrollRequest, upper, lower);
  WriteFieldNumber(GetDlgItem(dialog, editId), value);
  *destination = value;
}

void SetIntField(HWND edit, int32_t value) { WriteFieldNumber(edit, value); }
