// The results a dialog of the program closes with, numbered as the program's callers expect
// them (Qt's own Rejected is 0, which no caller may confuse with Cancel).
#pragma once

namespace wexlo {

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

} // namespace wexlo
