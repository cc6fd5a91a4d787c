#pragma once
// What the books rules call of windows that the data layer does not own:
// the main window, the simple-posting page, the posting controls, the
// password dialog, and the clock. Each is a small interface whose default
// does nothing (or answers as a window that is not shown would), so the
// rules run headless; the windows implement them and tests record them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"

namespace quv {

// The main window.
class IMainWindowHooks {
public:
  virtual ~IMainWindowHooks() = default;
  // Shows or hides the data pages by whether books are open.
  virtual void ShowActive() {}
  // Refreshes the collective-account display.
  virtual void chkSammel() {}
  // Refreshes the opening-balance display.
  virtual void chkABestand() {}
  // The journal page was entered.
  virtual void TabJournalEnter() {}
  // The items of the posting-text box `eText`.
  virtual void ClearTexts() {}
  virtual void SetTexts(const std::vector<std::string>& Items) { (void)Items; }
  // The balance labels `lSSaldo` (Debit) and `lHSaldo`.
  virtual void SetSaldo(bool Debit, const std::string& Caption) {
    (void)Debit;
    (void)Caption;
  }
};

// The simple-posting page `TabBuch` of the main window.
class ISimplePostingPage {
public:
  virtual ~ISimplePostingPage() = default;
  // The page is the one the main window shows.
  virtual bool Showing() { return false; }
  // The counter account typed into `eGKto`.
  virtual std::string GKto() { return {}; }
  // The texts of the income and expense edits `eBetrEin`, `eBetrAus`.
  virtual std::string BetrEin() { return {}; }
  virtual std::string BetrAus() { return {}; }
  // The page's client dataset `aBuch` with the fields "BetrEin", "BetrAus".
  virtual plat::db::TDataSet* aBuch() { return nullptr; }
  // The finance account, caption of `lBKonto`.
  virtual std::string BKonto() { return {}; }
  // The filter text of the page's navigator.
  virtual std::string NaviFilter() { return {}; }
};

// The posting controls of both posting pages, by control name.
class IBuchControls {
public:
  virtual ~IBuchControls() = default;
  virtual void SetEnabled(std::string_view Control, bool Enabled) {
    (void)Control;
    (void)Enabled;
  }
  // The status button `lEdit`: its caption, and whether it sizes itself
  // (else it is one pixel wide).
  virtual void SetEditState(std::string_view Caption, bool AutoSize) {
    (void)Caption;
    (void)AutoSize;
  }
};

// The password dialog: checks a typed password against the client's hash.
class IPasswordDialog {
public:
  virtual ~IPasswordDialog() = default;
  // True when the password was given (or none is set).
  virtual bool exec(const std::string& PwHash) {
    (void)PwHash;
    return true;
  }
};

// The local clock.
class IClock {
public:
  virtual ~IClock() = default;
  virtual double Now();
  // The whole day of Now().
  double Today();
};

// The hooks in force; each defaults to the no-op one. Not owned.
struct TBooksHooks {
  IMainWindowHooks* Main = nullptr;
  ISimplePostingPage* SimplePage = nullptr;
  IBuchControls* Controls = nullptr;
  IPasswordDialog* Password = nullptr;
  IClock* Clock = nullptr;

  IMainWindowHooks& MainWindow() const;
  ISimplePostingPage& Page() const;
  IBuchControls& BuchControls() const;
  IPasswordDialog& PasswordDialog() const;
  IClock& TheClock() const;
};

}  // namespace quv
