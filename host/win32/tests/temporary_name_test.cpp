// The temporary output names: each carries the process that owns it, and is known by its form.
#include <gtest/gtest.h>

#include <string>

#include "host/win32/temporary_name.h"

TEST(TemporaryNames, CarryTheirOwnerAndAreKnownByTheirForm) {
  std::wstring name = TemporaryOutputName(L"C:\\out\\photo.png", 4242, 7);
  EXPECT_EQ(name, L"C:\\out\\photo.png.4242-7.wakusen-part");
  EXPECT_TRUE(IsTemporaryOutputName(L"photo.png.4242-7.wakusen-part"));
  EXPECT_TRUE(IsTemporaryOutputName(L"photo.png.wakusen-part"));  // an older run's
  EXPECT_FALSE(IsTemporaryOutputName(L"photo.png"));
  EXPECT_FALSE(IsTemporaryOutputName(L"photo.wakusen-part.png"));
  uint32_t owner = 0;
  EXPECT_TRUE(TemporaryOutputOwner(L"photo.png.4242-7.wakusen-part", &owner));
  EXPECT_EQ(owner, 4242u);
  EXPECT_TRUE(TemporaryOutputOwner(L"a.4294967295-18446744073709551.wakusen-part", &owner));
  EXPECT_EQ(owner, 4294967295u);
  // Only that form names a process: a user's look-alike is never taken for a leftover.
  for (const wchar_t* other : {L"photo.png.wakusen-part", L"photo.png.12-.wakusen-part",
                               L"photo.png.-3.wakusen-part", L"photo.png.12-3a.wakusen-part",
                               L"photo.png.4294967296-1.wakusen-part", L".12-3.wakusen-part",
                               L"photo.png.12-3.wakusen-part.png", L"photo.png.12x3.wakusen-part"}) {
    EXPECT_FALSE(TemporaryOutputOwner(other, &owner)) << std::string(other, other + wcslen(other));
  }
}
