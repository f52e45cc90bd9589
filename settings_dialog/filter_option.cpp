// The host's entry point for the filter's settings: the settings dialog between a load and a save.
#include <windows.h>

#include <cstdint>
#include <type_traits>

#include "filter/filter.h"
#include "resources/control_ids.h"
#include "settings_dialog/border_dialog.h"

// A dialog that cannot be created gives -1, which saves as OK does. The host learns of no
// failure: the result is 1 whatever happened.
extern "C" int32_t FilterOption(HWND owner, const char* dataFolder) {
  LoadSettings(dataFolder);
  INT_PTR result = DialogBoxParamA(moduleHandle, BORDER_DIALOG_NAME, owner, BorderDialogProc, 0);
  if (result != 0) SaveSettings(dataFolder);
  return 1;
}

static_assert(std::is_same_v<decltype(&FilterOption), FilterOptionFn>);
