/*
 * Supplies the default clock and gives the books rules a usable object for each hook: an accessor
 * returns the object that was set, else a shared default instance, so callers need no null test.
 */
#include "app/data/books/BooksHooks.h"

#include <cmath>

#include "platform/os/Locale.h"

namespace quv {

double IClock::Now() { return plat::os::Now(); }

// Floor drops the time of day: 45000.75 becomes 45000.
double IClock::Today() { return std::floor(Now()); }

namespace {
IMainWindowHooks gNoMain;
ISimplePostingPage gNoPage;
IBuchControls gNoControls;
IPasswordDialog gNoPassword;
IClock gSystemClock;
}  // namespace

IMainWindowHooks& TBooksHooks::MainWindow() const { return Main ? *Main : gNoMain; }
ISimplePostingPage& TBooksHooks::Page() const { return SimplePage ? *SimplePage : gNoPage; }
IBuchControls& TBooksHooks::BuchControls() const { return Controls ? *Controls : gNoControls; }
IPasswordDialog& TBooksHooks::PasswordDialog() const { return Password ? *Password : gNoPassword; }
IClock& TBooksHooks::TheClock() const { return Clock ? *Clock : gSystemClock; }

}  // namespace quv
