#pragma once
// Control ids of the main window. Not 1 or 2: IsDialogMessage sends IDOK and
// IDCANCEL as commands, and Enter would reach a control with id 1 even while
// it is disabled. The automation program finds the controls by these ids.

namespace app {

inline constexpr char kFormClassName[] = "TForm1";

enum ControlId : int {
  kIdGroupBox1 = 101,
  kIdLabel1 = 102,
  kIdLabel2 = 103,
  kIdProfList = 104,
  kIdLabel3 = 105,
  kIdProfNm = 106,
  kIdChg = 107,
};

}  // namespace app
