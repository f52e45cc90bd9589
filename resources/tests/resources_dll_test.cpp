// The templates and the string table as wakusen.dll carries them: each classic dialog template is
// parsed field by field and compared with the layout the dialogs are written against.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/control_ids.h"

namespace {

// Works out as (1 << 10) | 9 = 1033, the number that the failure message in LoadTemplate names.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The resource types by number: the RT_ macros follow the build's ANSI or wide choice.
const LPCWSTR kDialogType = MAKEINTRESOURCEW(5);
const LPCWSTR kStringType = MAKEINTRESOURCEW(6);
// The predefined class ordinals, as a template stores them after a 0xFFFF word.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kScrollBar = 0x0084;

// One control. Parsed controls and the expected tables share this type, and the tables fill it by
// position, so a change in member order must be made in both. ExpectItems compares exStyle and
// extraBytes with 0, not with the table.
struct Item {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  WORD id;
  WORD classAtom;  // 0 when the class is stored as a name
  std::wstring text;
  WORD extraBytes;
};

// The fixed header, then the variable fields. pointSize and face stay 0 and empty when the style
// lacks DS_SETFONT.
struct Template {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  bool hasMenu;
  bool hasClass;
  std::wstring caption;
  WORD pointSize;
  std::wstring face;
  std::vector<Item> items;
};

// Reads the template's words in order; any read past the resource's end fails the test.
class Reader {
 public:
  // Keeps only a pointer, so the bytes must outlive the reader.
  Reader(const void* data, size_t size) : base_(static_cast<const BYTE*>(data)), size_(size) {}
  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }

  // Joins two bytes, low byte first: C8 90 gives 0x90C8. With fewer than two bytes left it fails
  // and returns 0.
  WORD Word() {
    if (offset_ + 2 > size_) return Fail();
    WORD w = static_cast<WORD>(base_[offset_] | base_[offset_ + 1] << 8);
    offset_ += 2;
    return w;
  }
  DWORD Dword() {
    // The low word gets a statement of its own because C++ does not fix the order of two calls
    // within one | expression. The bytes C0 00 C8 90 give 0x00C0, then 0x90C8, together
    // 0x90C800C0.
    DWORD low = Word();
    return low | DWORD{Word()} << 16;
  }
  short Short() { return static_cast<short>(Word()); }
  std::wstring String() {
    std::wstring s;
    // A failed read returns 0 and clears ok_, so a string without a terminator ends at the
    // resource's end.
    for (WORD c = Word(); ok_ && c != 0; c = Word()) s.push_back(static_cast<wchar_t>(c));
    return s;
  }
  // A name-or-ordinal field: 0xFFFF then the ordinal, or a zero-terminated name.
  void NameOrOrdinal(WORD* ordinal, std::wstring* name) {
    *ordinal = 0;
    name->clear();
    // This word is already consumed. If it is neither 0xFFFF nor 0 it is the name's first
    // character, so it is pushed before String reads the rest. Zero means that the field is absent
    // and leaves both outputs empty.
    WORD first = Word();
    if (first == 0xFFFF) {
      *ordinal = Word();
    } else if (first != 0) {
      name->push_back(static_cast<wchar_t>(first));
      *name += String();
    }
  }
  // Rounds up to a multiple of four counted from the resource's start: 5 becomes 8, and 8 stays 8.
  // It may step past the end, in which case the next Word fails.
  void AlignDword() { offset_ = (offset_ + 3) & ~size_t{3}; }
  void Skip(size_t bytes) {
    // Skipping 0 bytes at the very end is no failure, which lets the last control end exactly
    // where the resource does. After a failure the offset lies at or past the end, so later words
    // fail too.
    if (offset_ + bytes > size_) Fail();
    offset_ += bytes;
  }

 private:
  // Failure is sticky: ok_ is not set again, and the offset moves to the end so that later words
  // fail as well. The returned 0 ends the string and count loops that called for a word.
  WORD Fail() {
    ok_ = false;
    offset_ = size_;
    return 0;
  }
  const BYTE* base_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

// Reads the fields in the order in which a classic template stores them. The fields have no tags,
// so one read added, dropped or moved shifts everything after it.
Template ParseClassicTemplate(Reader* r) {
  Template t{};
  t.style = r->Dword();
  t.exStyle = r->Dword();
  WORD count = r->Word();
  t.x = r->Short();
  t.y = r->Short();
  t.cx = r->Short();
  t.cy = r->Short();
  WORD ordinal;
  std::wstring name;
  r->NameOrOrdinal(&ordinal, &name);
  t.hasMenu = ordinal != 0 || !name.empty();
  r->NameOrOrdinal(&ordinal, &name);
  t.hasClass = ordinal != 0 || !name.empty();
  t.caption = r->String();
  // The font fields exist only under this style bit. Reading them without it would swallow the
  // first control's words.
  if (t.style & DS_SETFONT) {
    t.pointSize = r->Word();
    t.face = r->String();
  }
  // The count comes from the data, so the loop also stops once a read has failed. A control cut
  // short is still appended; LoadTemplate reports the failure through ok().
  for (WORD i = 0; i < count && r->ok(); ++i) {
    // Each control starts on a four-byte boundary, while the strings before it can end on any even
    // offset.
    r->AlignDword();
    Item item{};
    item.style = r->Dword();
    item.exStyle = r->Dword();
    item.x = r->Short();
    item.y = r->Short();
    item.cx = r->Short();
    item.cy = r->Short();
    item.id = r->Word();
    std::wstring className;
    // A class stored by name leaves the atom at 0, and the name itself is dropped. That still
    // fails the comparison, since the tables expect a predefined class for each control.
    r->NameOrOrdinal(&item.classAtom, &className);
    WORD textOrdinal;
    r->NameOrOrdinal(&textOrdinal, &item.text);
    EXPECT_EQ(textOrdinal, 0) << "item " << i << " has an ordinal as its text";
    item.extraBytes = r->Word();
    // Steps over the control's creation data, so that the next one is read from its proper place.
    r->Skip(item.extraBytes);
    t.items.push_back(item);
  }
  return t;
}

// Loads the DLL once for the whole suite and shares the handle between the tests.
class DllResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = LoadLibraryA("wakusen.dll"); }
  static void TearDownTestSuite() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }
  // Checked before each test, because a null module would make the resource functions search the
  // test program itself.
  void SetUp() override { ASSERT_NE(module, nullptr) << "wakusen.dll not loaded"; }

  // The resource's bytes in the one language it must be stored under.
  static std::vector<BYTE> ResourceBytes(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceExW(module, type, name, kEnglishUs);
    // An absent resource gives an empty vector, which the callers check for.
    if (found == nullptr) return {};
    // The locked bytes belong to the loaded module and need no release. The copy gives callers a
    // buffer with its own lifetime.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    return std::vector<BYTE>(data, data + SizeofResource(module, found));
  }

  static std::vector<WORD> Languages(LPCWSTR type, LPCWSTR name) {
    std::vector<WORD> languages;
    // The lambda captures nothing, so it converts to a plain callback, and the vector's address
    // travels through the LONG_PTR argument. If the resource is not found the list stays empty and
    // the comparison with one language fails.
    EnumResourceLanguagesW(
        module, type, name,
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  static Template LoadTemplate(LPCWSTR name) {
    std::vector<BYTE> bytes = ResourceBytes(kDialogType, name);
    EXPECT_FALSE(bytes.empty()) << "no dialog template under language 1033";
    // An extended template starts with version 1 and the signature 0xFFFF, where a classic one has
    // its style. The size is tested first so that no byte past the end is read. These are EXPECTs
    // because GoogleTest's ASSERTs need a function that returns void.
    EXPECT_TRUE(bytes.size() < 4 || !(bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF &&
                                      bytes[3] == 0xFF))
        << "an extended template";
    Reader reader(bytes.data(), bytes.size());
    Template t = ParseClassicTemplate(&reader);
    EXPECT_TRUE(reader.ok()) << "the template ends before its last control";
    return t;
  }

  static HMODULE module;
};

HMODULE DllResources::module = nullptr;

// The first two letters are full-width and the comparison is exact, so a face name in ASCII "MS"
// would not match.
const wchar_t kFont[] = L"ＭＳ ゴシック";

void ExpectHeader(const Template& t, short x, short y, short cx, short cy, const wchar_t* caption) {
  EXPECT_EQ(t.style, 0x90C800C0u);
  // The number and the named flags check each other: the window styles make up 0x90C80000,
  // DS_MODALFRAME adds 0x80 and DS_SETFONT 0x40.
  EXPECT_EQ(t.style, DWORD{WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                           DS_SETFONT});
  EXPECT_EQ(t.exStyle, 0u);
  EXPECT_EQ(t.x, x);
  EXPECT_EQ(t.y, y);
  EXPECT_EQ(t.cx, cx);
  EXPECT_EQ(t.cy, cy);
  EXPECT_FALSE(t.hasMenu);
  EXPECT_FALSE(t.hasClass);
  EXPECT_EQ(t.caption, caption);
  EXPECT_EQ(t.pointSize, 10);
  EXPECT_EQ(t.face, kFont);
}

void ExpectItems(const std::vector<Item>& actual, const std::vector<Item>& expected) {
  // Returns from this helper on a mismatch, so that the loop cannot index past the shorter list.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& a = actual[i];
    const Item& e = expected[i];
    // Adds the control's position, counted from 1, and its expected id to each failure in this
    // pass; many labels share the id 0xFFFF.
    SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(e.id) + ")");
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.classAtom, e.classAtom);
    EXPECT_EQ(a.style, e.style) << std::hex << "style 0x" << a.style;
    EXPECT_EQ(a.exStyle, 0u);
    EXPECT_EQ(a.x, e.x);
    EXPECT_EQ(a.y, e.y);
    EXPECT_EQ(a.cx, e.cx);
    EXPECT_EQ(a.cy, e.cy);
    EXPECT_EQ(a.text, e.text);
    EXPECT_EQ(a.extraBytes, 0);
  }
}

}  // namespace

TEST_F(DllResources, BorderDialogTemplateMatchesItsLayout) {
  Template t = LoadTemplate(L"HGNDLG");
  ExpectHeader(t, 17, 20, 157, 123, L"枠線");
  // 0x50000000 is WS_CHILD | WS_VISIBLE. Labels add WS_GROUP; edits add WS_BORDER, WS_TABSTOP and
  // ES_AUTOHSCROLL; arrows add SBS_VERT; push buttons add WS_TABSTOP. The ids below are plain
  // numbers, so renumbering control_ids.h alone makes this test fail. The order counts too, as it
  // sets the dialog's tab order.
  const DWORD label = 0x50020000, edit = 0x50810080, arrows = 0x50000001, push = 0x50010000;
  // style, exStyle, x, y, width, height, id, class, text, extra bytes
  ExpectItems(t.items, {
      {label, 0, 4, 4, 80, 8, 0xFFFF, kStatic, L"左右端からの距離(&W)", 0},
      {edit, 0, 84, 2, 32, 12, 100, kEdit, L"", 0},
      {arrows, 0, 116, 2, 6, 12, 113, kScrollBar, L"", 0},
      {label, 0, 122, 4, 42, 8, 0xFFFF, kStatic, L"ピクセル", 0},
      {label, 0, 4, 18, 80, 8, 0xFFFF, kStatic, L"上下端からの距離(&H)", 0},
      {edit, 0, 84, 16, 32, 12, 101, kEdit, L"", 0},
      {arrows, 0, 116, 16, 6, 12, 114, kScrollBar, L"", 0},
      {label, 0, 122, 18, 42, 8, 0xFFFF, kStatic, L"ピクセル", 0},
      {label, 0, 4, 32, 80, 8, 0xFFFF, kStatic, L"線の太さ(&B)", 0},
      {edit, 0, 84, 30, 32, 12, 112, kEdit, L"", 0},
      {arrows, 0, 116, 30, 6, 12, 115, kScrollBar, L"", 0},
      {label, 0, 122, 32, 42, 8, 0xFFFF, kStatic, L"ピクセル", 0},
      {0x50000004, 0, 36, 52, 20, 16, 111, kStatic, L"", 0},
      {label, 0, 6, 56, 20, 8, 0xFFFF, kStatic, L"線色", 0},
      {push, 0, 64, 52, 58, 12, 102, kButton, L"白(&I)", 0},
      {push, 0, 64, 66, 58, 12, 103, kButton, L"黒(&B)", 0},
      {push, 0, 64, 80, 58, 12, 104, kButton, L"他の色(&O)...", 0},
      {0x50010001, 0, 31, 108, 58, 12, 1, kButton, L"OK", 0},
      {push, 0, 93, 108, 58, 12, 2, kButton, L"キャンセル", 0},
  });
}

TEST_F(DllResources, PickerTemplateMatchesItsLayout) {
  Template t = LoadTemplate(L"COLORSELDLG");
  ExpectHeader(t, 34, 12, 178, 84, L"色選択");
  const DWORD visible = WS_CHILD | WS_VISIBLE;
  // The rectangles are static controls without WS_TABSTOP, so the keyboard's tab order holds just
  // the two buttons.
  const DWORD grey = visible | SS_GRAYRECT, black = visible | SS_BLACKRECT;
  const DWORD label = visible | SS_LEFT | WS_GROUP;
  ExpectItems(t.items, {
      {grey, 0, 2, 2, 60, 50, 100, kStatic, L"", 0},
      {grey, 0, 67, 2, 10, 50, 101, kStatic, L"", 0},
      {label, 0, 2, 56, 35, 8, 105, kStatic, L"H:0", 0},
      {label, 0, 2, 64, 35, 8, 106, kStatic, L"S:0", 0},
      {label, 0, 2, 72, 35, 8, 107, kStatic, L"V:0", 0},
      {grey, 0, 40, 56, 20, 20, 111, kStatic, L"", 0},
      {black, 0, 86, 2, 60, 11, 102, kStatic, L"", 0},
      {black, 0, 86, 20, 60, 11, 103, kStatic, L"", 0},
      {black, 0, 86, 38, 60, 11, 104, kStatic, L"", 0},
      {label, 0, 148, 4, 20, 8, 108, kStatic, L"R:0", 0},
      {label, 0, 148, 22, 20, 8, 109, kStatic, L"G:0", 0},
      {label, 0, 148, 40, 20, 8, 110, kStatic, L"B:0", 0},
      {visible | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 72, 68, 48, 12, 1, kButton, L"OK", 0},
      {visible | BS_PUSHBUTTON | WS_TABSTOP, 0, 124, 68, 48, 12, 2, kButton, L"キャンセル", 0},
  });
}

TEST_F(DllResources, TemplatesAreFoundByTheNamesTheCodeUses) {
  // The code asks in lower case and without a language, as DialogBoxParamA does.
  for (const char* name : {BORDER_DIALOG_NAME, PICKER_DIALOG_NAME}) {
    // The type is spelled out as 5 because FindResourceA takes a narrow type and kDialogType is
    // wide.
    EXPECT_NE(FindResourceA(module, name, MAKEINTRESOURCEA(5)), nullptr) << name;
  }
}

TEST_F(DllResources, EveryResourceIsStoredUnderUsEnglishOnly) {
  // Comparing whole lists catches both a missing resource and a second copy under another
  // language.
  const std::vector<WORD> only{kEnglishUs};
  EXPECT_EQ(Languages(kDialogType, L"HGNDLG"), only);
  EXPECT_EQ(Languages(kDialogType, L"COLORSELDLG"), only);
  // Bundles are numbered from 1, so string 100 lies in bundle 100 / 16 + 1 = 7, which holds
  // strings 96 to 111.
  EXPECT_EQ(Languages(kStringType, MAKEINTRESOURCEW(100 / 16 + 1)), only);
}

TEST_F(DllResources, StringTableHoldsOnlyTheTitleAsEntry100) {
  // Strings live in bundles of sixteen counted UTF-16 strings; entry 100 is the bundle's fifth.
  std::vector<BYTE> bytes = ResourceBytes(kStringType, MAKEINTRESOURCEW(100 / 16 + 1));
  ASSERT_FALSE(bytes.empty());
  Reader reader(bytes.data(), bytes.size());
  for (int entry = 96; entry < 112; ++entry) {
    std::wstring text;
    // Each string is a length word and that many characters, with no terminator. An unused entry
    // is a single 0 word, so the loop body is skipped and the text stays empty.
    for (WORD length = reader.Word(); length > 0 && reader.ok(); --length) {
      text.push_back(static_cast<wchar_t>(reader.Word()));
    }
    EXPECT_EQ(text, entry == 100 ? L"枠線" : L"") << "entry " << entry;
  }
  EXPECT_TRUE(reader.ok());
  wchar_t loaded[16] = {};
  // Checks the same entry through the system's own lookup, which returns the number of characters
  // without the terminator.
  EXPECT_EQ(LoadStringW(module, 100, loaded, 16), 2);
  EXPECT_STREQ(loaded, L"枠線");
}
