// The field operations on a real edit control in a real dialog, built in memory so that the
// test does not depend on the DLL's templates. The dialog answers its field's notifications as
// the border settings dialog does: with ReadIntField into the field's destination.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "settings_dialog/int_field.h"

namespace {

constexpr int kEditId = 100;
constexpr int kUpper = 256, kLower = 1;
constexpr int32_t kUntouched = -777;

// What the dialog procedure saw of the field.
struct Notification {
  WORD code;
  bool insideCall;  // while the test was inside SetIntField or StepIntField
  int32_t stored;   // the destination right after the answering ReadIntField
};

bool answerChanges = false;
bool insideCall = false;
int32_t destination = kUntouched;
std::vector<Notification> notifications;

// An initialisation value points at a number to show when the dialog opens, as the border
// settings dialog shows its record.
INT_PTR CALLBACK FieldDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG && lParam != 0) {
    answerChanges = true;
    SetIntField(GetDlgItem(dialog, kEditId), *reinterpret_cast<const int32_t*>(lParam));
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kEditId) {
    if (answerChanges) ReadIntField(dialog, kEditId, &destination, kUpper, kLower);
    notifications.push_back({HIWORD(wParam), insideCall, destination});
  }
  return 0;
}

// A classic DLGTEMPLATE: a captioned popup holding one single-line edit control, styled as the
// border settings dialog's fields are.
std::vector<WORD> FieldDialogTemplate() {
  std::vector<WORD> t;
  auto dword = [&t](DWORD v) { t.push_back(LOWORD(v)); t.push_back(HIWORD(v)); };
  dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  dword(0);
  t.insert(t.end(), {1, 17, 20, 157, 123});  // one item; position and size in dialog units
  t.insert(t.end(), {0, 0, 0});              // no menu, default class, no caption
  if (t.size() % 2 != 0) t.push_back(0);     // items start on a DWORD
  dword(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL);
  dword(0);
  t.insert(t.end(), {84, 2, 32, 12, static_cast<WORD>(kEditId)});
  t.insert(t.end(), {0xFFFF, 0x0081, 0, 0});  // edit class atom, no text, no creation data
  return t;
}

HWND OpenFieldDialog(const int32_t* initialValue) {
  std::vector<WORD> t = FieldDialogTemplate();
  return CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                    reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), nullptr,
                                    FieldDialogProc, reinterpret_cast<LPARAM>(initialValue));
}

class IntFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answerChanges = false;
    dialog = OpenFieldDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    edit = GetDlgItem(dialog, kEditId);
    ASSERT_NE(edit, nullptr);
    destination = kUntouched;
    notifications.clear();
  }
  void TearDown() override {
    if (dialog != nullptr) DestroyWindow(dialog);
  }

  // Types the text as the user would: the field reports it, but no one answers.
  void Type(const std::wstring& text) {
    bool answering = answerChanges;
    answerChanges = false;
    SetWindowTextW(edit, text.c_str());
    answerChanges = answering;
    notifications.clear();
  }

  std::wstring Text() const {
    wchar_t text[100] = {};
    GetWindowTextW(edit, text, 100);
    return text;
  }

  bool ChangeArrivedInside() const {
    for (const Notification& n : notifications) {
      if (n.code == EN_CHANGE && n.insideCall) return true;
    }
    return false;
  }

  HWND dialog = nullptr;
  HWND edit = nullptr;
};

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST_F(IntFieldTest, ReadStoresTheClampedNumberAndLeavesTheText) {
  // typed text, stored (range 1..256)
  struct Case {
    std::wstring text;
    int32_t expected;
  } cases[] = {
      {L"", 1},
      {L"0", 1},
      {L"300", 256},
      {L"-5", 1},
      {L"12abc", 12},
      {L" +9", 9},
      {L"abc", 1},
      {L"\xFF11\xFF12", 1},  // full-width digits, as an input method gives them
      {L"99999999999999999999", 256},
      {std::wstring(27, L' ') + L"25" + L"6789012345678", 25},  // only 29 characters are read
  };
  for (const Case& c : cases) {
    Type(c.text);
    destination = kUntouched;
    ReadIntField(dialog, kEditId, &destination, kUpper, kLower);
    EXPECT_EQ(destination, c.expected) << '"' << Narrow(c.text) << '"';
    EXPECT_EQ(Text(), c.text) << "the text is left as typed";
  }
}

TEST_F(IntFieldTest, StepRewritesTheFieldWithTheStoredNumber) {
  // typed text, scroll request, upper bound, shown and stored
  struct Case {
    std::wstring text;
    WPARAM request;
    int upper;
    int32_t expected;
  } cases[] = {
      {L"300", SB_LINEUP, 256, 256},
      {L"300", SB_LINEDOWN, 256, 256},
      {L"256", SB_LINEUP, 256, 256},
      {L"1", SB_LINEDOWN, 256, 1},
      {L"12", SB_LINEUP, 256, 13},
      {L"12", SB_LINEDOWN, 256, 11},
      {L"042", SB_ENDSCROLL, 256, 42},
      {L"33", SB_LINEUP, 32, 32},
      {L"", SB_LINEUP, 256, 2},
      {L"12", MAKEWPARAM(SB_LINEUP, 7), 256, 13},  // the high word is not looked at
  };
  for (const Case& c : cases) {
    Type(c.text);
    destination = kUntouched;
    StepIntField(dialog, kEditId, &destination, c.upper, kLower, c.request);
    EXPECT_EQ(destination, c.expected) << '"' << Narrow(c.text) << "\" request " << c.request;
    EXPECT_EQ(Text(), std::to_wstring(c.expected)) << '"' << Narrow(c.text) << '"';
  }
}

TEST_F(IntFieldTest, SetShowsTheValueAndTheAnsweringReadClampsIt) {
  answerChanges = true;
  // value written, stored by the dialog's answer (range 1..256)
  struct Case {
    int32_t value;
    int32_t stored;
  } cases[] = {{300, 256}, {0, 1}, {-5, 1}, {16, 16}, {INT32_MIN, 1}, {INT32_MAX, 256}};
  for (const Case& c : cases) {
    destination = kUntouched;
    notifications.clear();
    insideCall = true;
    SetIntField(edit, c.value);
    insideCall = false;
    EXPECT_TRUE(ChangeArrivedInside()) << c.value << ": EN_CHANGE must arrive before the write returns";
    EXPECT_EQ(destination, c.stored) << c.value;
    EXPECT_EQ(Text(), std::to_wstring(c.value)) << "the field shows the value unclamped";
  }
}

TEST_F(IntFieldTest, SetNeitherClampsNorStores) {
  SetIntField(edit, -2147483647 - 1);
  EXPECT_EQ(Text(), L"-2147483648");
  EXPECT_EQ(destination, kUntouched);
}

TEST_F(IntFieldTest, StepIsReadBackInsideTheWriteAndStoredAgain) {
  answerChanges = true;
  Type(L"300");
  insideCall = true;
  StepIntField(dialog, kEditId, &destination, kUpper, kLower, SB_LINEDOWN);
  insideCall = false;
  ASSERT_TRUE(ChangeArrivedInside());
  // The answering read stored the number just written, already in range; the step stores it again.
  for (const Notification& n : notifications) {
    if (n.code == EN_CHANGE) {
      EXPECT_EQ(n.stored, 256);
    }
  }
  EXPECT_EQ(destination, 256);
  EXPECT_EQ(Text(), L"256");
}

TEST_F(IntFieldTest, FieldWrittenAtInitShowsItsNumberWhileTheDestinationIsClamped) {
  const int32_t loaded = 0;
  destination = kUntouched;
  HWND opened = OpenFieldDialog(&loaded);
  ASSERT_NE(opened, nullptr);
  wchar_t text[20] = {};
  GetWindowTextW(GetDlgItem(opened, kEditId), text, 20);
  DestroyWindow(opened);
  EXPECT_STREQ(text, L"0");
  EXPECT_EQ(destination, 1) << "the change reported inside WM_INITDIALOG is read at once";
}
