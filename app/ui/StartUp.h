#pragma once
// The program's start: its identity values, the rules for the first
// command-line word, the zoom setting, the splash window TStart shown while
// the forms are created, and the registry that creates the forms once, in
// order, owns them and frees them in reverse.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace quv {

// ---- identity -----------------------------------------------------------------
inline constexpr std::string_view kProgramId = "QUV";
inline constexpr std::string_view kDatabaseExt = ".quv";
inline constexpr std::string_view kOpenFilter = "QUV Datenbank (*.quv)|*.quv";
inline constexpr std::string_view kAppTitle = "QUV2";
inline constexpr std::string_view kHelpFile = "quv_book.pdf";

// ---- the command line -----------------------------------------------------------
// The first word after the program name, empty when there is none.
std::string FirstParam(const std::vector<std::string>& Args);
// "-def", exactly: final postings may be changed and deleted.
bool IsDefParam(std::string_view Param);
// An existing file whose extension is ".quv" with that case.
bool IsBooksFileParam(std::string_view Param);

// ---- settings --------------------------------------------------------------------
// "Zoom" as a whole number from 80 to 200; anything else counts as 100.
int ZoomFromText(std::string_view Text);
int ZoomSetting();

// ---- the splash --------------------------------------------------------------------
class TStart : public QDialog {
public:
  // Shows itself at once; owned by the application, freed after it closes.
  explicit TStart(QWidget* Owner = nullptr);
  ~TStart() override;

  // Every 100 ms: advances the bar; closes once the main form is visible.
  void Timer1Timer();

  QLabel* lTitel;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* lInfo;
  QProgressBar* pBar;
  QTimer* Timer1;

protected:
  void closeEvent(QCloseEvent* Event) override;
};

// The splash on the screen, nullptr when none.
TStart* Splash();
// Creates and shows a splash when none exists and lets it paint.
void ShowSplash();
// The window the splash waits for: visible means the splash goes.
void SetMainForm(QWidget* Form);
QWidget* MainForm();

// ---- the forms -------------------------------------------------------------------
// Owns the program's forms: each is created once, in the order added, and
// the registry frees them in the reverse order.
class TFormRegistry {
public:
  TFormRegistry() = default;
  ~TFormRegistry() { Clear(); }
  TFormRegistry(const TFormRegistry&) = delete;
  TFormRegistry& operator=(const TFormRegistry&) = delete;

  template <class T, class... A>
  T& Create(std::string Name, A&&... Args) {
    auto owned = std::make_unique<THeld<T>>(std::forward<A>(Args)...);
    T& form = owned->Value;
    Add(std::move(Name), std::move(owned));
    return form;
  }
  // The names in creation order.
  std::vector<std::string> Names() const;
  // Frees every form, the last created first.
  void Clear();

private:
  struct THeldBase {
    virtual ~THeldBase() = default;
  };
  template <class T>
  struct THeld : THeldBase {
    template <class... A>
    explicit THeld(A&&... Args) : Value(std::forward<A>(Args)...) {}
    T Value;
  };
  void Add(std::string Name, std::unique_ptr<THeldBase> Form);

  std::vector<std::pair<std::string, std::unique_ptr<THeldBase>>> FForms;
};

}  // namespace quv
